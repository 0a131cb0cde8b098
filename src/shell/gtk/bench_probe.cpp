/*
 * Runs one benchmark script inside the web view and prints its result. run_bench_probe builds the
 * JavaScript body from the probe spec and starts WebKit's async call with a heap-allocated Probe.
 * on_done receives that Probe, prints the value, quits the application if asked, and deletes it.
 * The Probe is the only state the two share, and it lives exactly as long as the pending call.
 */
#include "shell/gtk/bench_probe.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace norvu::shell {

namespace {

struct Probe {
  std::string name;
  GApplication* app;
  bool quit;
};

void on_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto* p = static_cast<Probe*>(data);
  GError* error = nullptr;
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // A null value means the script threw or the call failed. error may still be null, hence the
  // "?".
  if (v == nullptr) {
    std::printf("[bench] %s failed: %s\n", p->name.c_str(), error != nullptr ? error->message : "?");
    g_clear_error(&error);
  } else {
    // The return value is read as a number: a page timestamp in milliseconds for startup, and a
    // per-second rate for the other modes.
    std::printf("[bench] %s %.1f\n", p->name.c_str(), jsc_value_to_double(v));
    g_object_unref(v);
  }
  std::fflush(stdout);
  if (p->quit) g_application_quit(p->app);
  delete p;
}

}  // namespace

void run_bench_probe(WebKitWebView* view, GApplication* app, const char* spec) {
  const std::string s(spec);
  // The spec is mode[:count], and with no colon the count defaults to 1000. For example,
  // "roundtrip" runs 1000 calls and "events:50" emits 50 events. The count text is pasted into the
  // script as written.
  const auto colon = s.find(':');
  const std::string mode = s.substr(0, colon);
  const std::string n = colon == std::string::npos ? "1000" : s.substr(colon + 1);
  std::string body;
  if (mode == "startup") {
    body = "await window.__NORVU_IPC__.invoke('plugin:app|version'); return performance.now();";
  } else if (mode == "roundtrip") {
    body = "const ipc = window.__NORVU_IPC__; const n = " + n +
           "; const t0 = performance.now();"
           "for (let i = 0; i < n; i++) await ipc.invoke('plugin:app|version');"
           "return n / ((performance.now() - t0) / 1000);";
  } else if (mode == "rawroundtrip") {
    // The message handler alone, from its own world, without the page relay.
    body = "const h = window.webkit.messageHandlers.norvu; const n = " + n +
           "; const t0 = performance.now();"
           "for (let i = 0; i < n; i++) JSON.parse((await h.postMessage('plugin:app|version\\n{}')).slice(1));"
           "return n / ((performance.now() - t0) / 1000);";
  } else if (mode == "events") {
    // The listener is registered before t0 is taken, so setup is not timed. The emit command only
    // starts a worker thread, so the timed span ends when the callback sees the n-th event and
    // resolves finished.
    body = "const ipc = window.__NORVU_IPC__; const n = " + n +
           "; let got = 0, t0 = 0, done;"
           "const finished = new Promise((r) => { done = r; });"
           "const h = ipc.transformCallback(() => { if (++got === n) done(n / ((performance.now() - t0) / 1000)); });"
           "await ipc.invoke('plugin:event|listen', { event: 'bench:e', target: { kind: 'Any' }, handler: h });"
           "t0 = performance.now();"
           "await ipc.invoke('norvu_test_emit_from_thread', { event: 'bench:e', count: n });"
           "return await finished;";
  } else {
    std::fprintf(stderr, "[bench] unknown probe %s\n", spec);
    return;
  }
  // Throughput is measured in a settled window, as a user meets it; the
  // bare window is told the same wait.
  if (const char* settle = std::getenv("BENCH_SETTLE_MS"); settle != nullptr && mode != "startup")
    body = "await new Promise((r) => setTimeout(r, " + std::to_string(std::atoi(settle)) + "));" + body;
  auto* p = new Probe{mode, app, mode != "startup"};
  // rawroundtrip runs in the "norvu-bridge" script world, where the message handler is reached
  // directly. The other modes run in the page's default world.
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, mode == "rawroundtrip" ? "norvu-bridge" : nullptr, nullptr, nullptr, on_done, p);
}

}  // namespace norvu::shell
