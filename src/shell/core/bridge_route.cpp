/*
 * Decides where one page request goes. It parses the request, lets the permission check or the
 * page's origin refuse it, then sorts it by command name into events, plug-in, test hook or
 * ordinary command.
 */
#include "shell/core/bridge_route.hpp"

#include "shell/core/page_scripts.hpp"
#include "shell/core/permissions.hpp"

namespace norvu::shell {

namespace {

BridgeRoute refuse(std::string text) {
  BridgeRoute r;
  r.refusal = std::move(text);
  return r;
}

}  // namespace

BridgeRoute route_bridge_message(std::string_view body, std::string_view window_label, std::string_view page_uri,
                                 bool test_hooks) {
  auto request = parse_bridge_request(body);
  if (!request) return refuse("malformed bridge request");
  // A page is of our own origin when its URI starts with the app origin followed by "/"; an empty
  // URI never is.
  const bool own_origin = page_uri.rfind(std::string(kAppOrigin) + "/", 0) == 0;
  if (auto refusal = check_command(request->command, window_label, own_origin)) return refuse(std::move(*refusal));
  // A command the check allows is still refused from any other page.
  if (!own_origin) return refuse("Command " + request->command + " not allowed from this page");

  BridgeRoute r;
  if (request->command == "__norvu_events") {
    r.kind = RouteKind::kEvents;
  } else if (auto plugin = split_plugin_command(request->command)) {
    // Plug-in arguments are parsed here and must be a JSON object; the other routes keep the raw
    // text.
    auto args = json::parse(request->args_json);
    if (!args || !args->is_object())
      return refuse("invalid args for command " + request->command + ": expected an object");
    r.kind = RouteKind::kPlugin;
    r.plugin = std::move(plugin->plugin);
    r.plugin_command = std::move(plugin->command);
    r.args = std::move(*args);
  } else if (request->command.rfind("norvu_test_", 0) == 0 && test_hooks) {
    r.kind = RouteKind::kTestHook;
  } else {
    r.kind = RouteKind::kCommand;
  }
  r.request = std::move(*request);
  return r;
}

}  // namespace norvu::shell
