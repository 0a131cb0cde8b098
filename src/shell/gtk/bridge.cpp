// The page bridge: one request in, one framed reply out.
#include <cstdlib>
#include <thread>

#include "app/dispatch.hpp"
#include "shell/core/bridge_frame.hpp"
#include "shell/core/bridge_route.hpp"
#include "shell/gtk/app_handle.hpp"
#include "shell/gtk/shell_app.hpp"

namespace norvu::shell {

Reply::Reply(WebKitScriptMessageReply* reply, JSCContext* ctx)
    : reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}

Reply::~Reply() {
  if (reply_ != nullptr) {
    // Never leave the page's promise hanging.
    send(frame_reject_text("no reply"));
  }
  g_object_unref(ctx_);
}

void Reply::send(const std::string& framed) {
  if (reply_ == nullptr) return;
  // The string is copied into the value at once, so the bytes can be lent.
  GBytes* bytes = g_bytes_new_static(framed.data(), framed.size());
  JSCValue* v = jsc_value_new_string_from_bytes(ctx_, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply_, v);
  g_object_unref(v);
  webkit_script_message_reply_unref(reply_);
  reply_ = nullptr;
}

void Reply::resolve(std::string_view json) { send(frame_resolve(json)); }
void Reply::reject_text(std::string_view text) { send(frame_reject_text(text)); }

void ShellApp::on_bridge_message(const std::string& body, ReplyPtr reply) {
  const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  BridgeRoute route = route_bridge_message(body, ctx_.window.label, uri != nullptr ? uri : "",
                                           std::getenv("NORVU_TEST_HOOKS") != nullptr);
  BridgeRequest& request = route.request;
  switch (route.kind) {
    case RouteKind::kRefuse:
      reply->reject_text(route.refusal);
      return;
    case RouteKind::kEvents: {
      std::string batch = next_event_batch();
      if (batch.empty()) {
        reply->resolve("[]");
        return;
      }
      batch[0] = 'o';  // the room the hub leaves for the frame: no copy
      reply->send(batch);
      hub_->give_back(std::move(batch));
      return;
    }
    case RouteKind::kPlugin:
      run_plugin_command(route.plugin, route.plugin_command, route.args, reply);
      return;
    case RouteKind::kTestHook:
      run_test_hook(request.command, request.args_json, reply);
      return;
    case RouteKind::kCommand:
      break;
  }
  bool handled = false;
  if (builder_.handler) {
    norvu_app_lib::CommandRequest req{request.command, std::move(request.args_json), false};
    norvu_app_lib::Responder responder{
        [reply](std::string json) { reply->resolve(json); },
        [reply](std::string json) { reply->send(frame_reject(json)); },
    };
    handled = builder_.handler(req, *handle_, builder_.state, responder);
  }
  if (!handled) reply->reject_text("Command " + request.command + " not found");
}

// Test-only commands, present when NORVU_TEST_HOOKS is set.
void ShellApp::run_test_hook(const std::string& name, const std::string& args_json, ReplyPtr reply) {
  auto args = json::parse(args_json);
  if (!args) {
    reply->reject_text(args.error());
    return;
  }
  if (name == "norvu_test_emit_from_thread") {
    // Emits {"seq": i} `count` times from a thread of its own.
    const json::Value* ev = args->find("event");
    const json::Value* count = args->find("count");
    if (ev == nullptr || !ev->is_string()) {
      reply->reject_text("event missing");
      return;
    }
    std::int64_t n = 1;
    if (count != nullptr && std::holds_alternative<std::int64_t>(count->v)) n = std::get<std::int64_t>(count->v);
    // `then`, when given, is emitted once after the others from the same thread.
    const json::Value* then = args->find("then");
    std::string after = then != nullptr && then->is_string() ? *then->as_string() : "";
    std::thread([h = handle_, event = *ev->as_string(), n, after] {
      for (std::int64_t i = 0; i < n; ++i) h->emit(event, "{\"seq\":" + std::to_string(i) + "}");
      if (!after.empty()) h->emit(after, "null");
    }).detach();
    reply->resolve("null");
    return;
  }
  reply->reject_text("Command " + name + " not found");
}

}  // namespace norvu::shell
