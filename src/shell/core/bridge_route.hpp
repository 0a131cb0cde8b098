// Where one page request goes: refused, to the event queue, to a plug-in,
// to a test hook or to the application's command table.
#pragma once

#include <string>
#include <string_view>

#include "json/value.hpp"
#include "shell/core/bridge_frame.hpp"

namespace norvu::shell {

enum class RouteKind { kRefuse, kEvents, kPlugin, kTestHook, kCommand };

struct BridgeRoute {
  RouteKind kind = RouteKind::kRefuse;
  std::string refusal;  // kRefuse: the text the page's promise is rejected with
  BridgeRequest request;
  std::string plugin, plugin_command;  // kPlugin
  json::Value args;                    // kPlugin: the arguments, an object
};

// `page_uri` is the page the request came from ("" when unknown);
// `test_hooks` whether the test-only commands are present.
BridgeRoute route_bridge_message(std::string_view body, std::string_view window_label, std::string_view page_uri,
                                 bool test_hooks);

}  // namespace norvu::shell
