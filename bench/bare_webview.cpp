// Baseline for the benchmarks: a bare WebKitGTK window (1200 x 800) with an
// empty page and one plain script message handler in the default world.
// BENCH_PROBE as in the app (startup, roundtrip:N, events:N); events are
// delivered with one evaluate_javascript call each.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Set once in main before the page loads. The idle callbacks queued by on_message read it from the
// main loop to run each event script, so it has to live at file scope.
WebKitWebView* g_view = nullptr;
// Holds the probe name parsed in on_load: "startup", "roundtrip", or any other word, which runs
// the events path. on_done prints it as the label of the result line.
std::string g_mode;
// True for every mode except startup. on_done then ends the main loop after printing the figure,
// while a startup probe leaves the window open.
bool g_quit = false;

// Finishes the async call started in on_load and prints what the page function returned. For
// startup that is a performance.now() timestamp; for the other modes it is a rate per second.
// Otherwise it prints the error text. The flush makes the line show at once when stdout is a pipe.
void on_done(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (v == nullptr) {
    std::printf("[bench] %s failed: %s\n", g_mode.c_str(), error->message);
  } else {
    std::printf("[bench] %s %.1f\n", g_mode.c_str(), jsc_value_to_double(v));
    g_object_unref(v);
  }
  std::fflush(stdout);
  if (g_quit) gtk_main_quit();
}

// Every message is answered with the string o"<msg>". For example, '{}' comes back as o"{}"; the
// roundtrip script drops the leading o with slice(1), and JSON.parse then yields the string {}.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  gchar* s = jsc_value_to_string(value);
  const std::string msg = s;
  g_free(s);
  if (msg.rfind("emit:", 0) == 0) {
    // Parses the count after the five-character prefix, so "emit:1000" gives 1000; text that is
    // not a number gives 0 and no events.
    const long n = std::strtol(msg.c_str() + 5, nullptr, 10);
    // The detached thread only queues N idle sources and returns; GLib allows adding idle sources
    // from any thread. WebKit is touched only inside the callback, on the main loop, where each
    // source runs one evaluate_javascript that calls window.__e.
    std::thread([n] {
      for (long i = 0; i < n; ++i)
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer) -> gboolean {
              webkit_web_view_evaluate_javascript(g_view, "window.__e({seq: 1})", -1, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr);
              return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
    }).detach();
  }
  // The reply is created in the same JavaScript context as the incoming message value.
  JSCValue* r = jsc_value_new_string(jsc_value_get_context(value), ("o\"" + msg + "\"").c_str());
  webkit_script_message_reply_return_value(reply, r);
  g_object_unref(r);
  return TRUE;
}

// Acts only on the finished load. BENCH_PROBE is "mode" or "mode:N": "roundtrip:500" gives mode
// roundtrip and N 500, while an unset variable or a spec without a colon gives N "1000".
void on_load(WebKitWebView* view, WebKitLoadEvent ev, gpointer) {
  if (ev != WEBKIT_LOAD_FINISHED) return;
  const char* spec = std::getenv("BENCH_PROBE");
  const std::string s = spec != nullptr ? spec : "startup";
  const auto colon = s.find(':');
  g_mode = s.substr(0, colon);
  // N is pasted into the script text as it stands, so it must be a JavaScript expression.
  const std::string n = colon == std::string::npos ? "1000" : s.substr(colon + 1);
  std::string body;
  const std::string h = "window.webkit.messageHandlers.bench";
  // Each body runs as the body of an async function, so top-level await and return work and the
  // returned value reaches on_done.
  if (g_mode == "startup") {
    body = "await " + h + ".postMessage('ping'); return performance.now();";
  } else if (g_mode == "roundtrip") {
    body = "const n = " + n + "; const t0 = performance.now(); for (let i = 0; i < n; i++) JSON.parse((await " + h +
           ".postMessage('{}')).slice(1)); return n / ((performance.now() - t0) / 1000);";
  } else {
    // window.__e and t0 are set before postMessage, and the events are only queued once that
    // message arrives. The promise resolves with the rate when the Nth event has been counted.
    body = "const n = " + n +
           "; let got = 0, t0 = 0, done; const finished = new Promise((r) => { done = r; });"
           "window.__e = () => { if (++got === n) done(n / ((performance.now() - t0) / 1000)); };"
           "t0 = performance.now(); await " +
           h + ".postMessage('emit:' + n); return await finished;";
  }
  // Throughput waits for a settled window, as in the app.
  if (const char* settle = std::getenv("BENCH_SETTLE_MS"); settle != nullptr && g_mode != "startup")
    body = "await new Promise((r) => setTimeout(r, " + std::to_string(std::atoi(settle)) + "));" + body;
  // Set before the call is made, because on_done reads it when the call completes.
  g_quit = g_mode != "startup";
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr, on_done,
                                                 nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // The name "bench" must match both window.webkit.messageHandlers.bench in the scripts and the
  // "::bench" signal detail. The null world is the default one.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
  // The view is built with the content manager already set up, so the handler exists before any
  // page runs.
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  // Connected before load_html, so the finished event of the first load is not missed.
  g_signal_connect(g_view, "load-changed", G_CALLBACK(on_load), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  gtk_widget_show_all(window);
  // BENCH_PAGE names an HTML file to show instead, e.g. a static copy of the
  // app's first screen, to tell the cost of drawing it from the app's own.
  gchar* page = nullptr;
  // Falls back to an empty document when BENCH_PAGE is unset or cannot be read. Both branches
  // leave a GLib-allocated string, so the g_free below holds for either.
  if (const char* file = std::getenv("BENCH_PAGE"); file == nullptr || !g_file_get_contents(file, &page, nullptr, nullptr))
    page = g_strdup("<!doctype html><html><body></body></html>");
  webkit_web_view_load_html(g_view, page, "bench://localhost/");
  g_free(page);
  gtk_main();
  return 0;
}
