// Which way a page request goes, and the refusal texts on the way.
#include "shell/core/bridge_route.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using norvu::shell::route_bridge_message;
using norvu::shell::RouteKind;

// Each row that should pass uses this address as the application's own page; the refusals change
// only the host or the scheme, or leave the page empty.
constexpr const char* kOwnPage = "norvu-app://localhost/index.html";

TEST(BridgeRoute, SendsEachRequestItsWay) {
  // One row per request: the body is a command name, a newline and the JSON arguments, and refusal
  // stays empty whenever the request is routed instead of refused.
  struct Case {
    const char* body;
    const char* window;
    const char* page;
    // When true, a test-hook name routes to kTestHook; when false the same name falls through to
    // the ordinary command route.
    bool hooks;
    RouteKind kind;
    const char* refusal;
  } cases[] = {
      {"read_file\n{\"path\":\"/n.md\"}", "main", kOwnPage, false, RouteKind::kCommand, ""},
      {"no_such_command\n", "main", kOwnPage, false, RouteKind::kCommand, ""},
      {"__norvu_events\n{}", "main", kOwnPage, false, RouteKind::kEvents, ""},
      {"plugin:dialog|open\n{\"multiple\":false}", "main", kOwnPage, false, RouteKind::kPlugin, ""},
      {"norvu_test_emit_from_thread\n{}", "main", kOwnPage, true, RouteKind::kTestHook, ""},
      // Without the hooks a test name is just a command the table does not know.
      {"norvu_test_emit_from_thread\n{}", "main", kOwnPage, false, RouteKind::kCommand, ""},
      // The ACL speaks before the origin, for plug-ins.
      {"plugin:fs|remove\n{}", "main", kOwnPage, false, RouteKind::kRefuse,
       "Command plugin:fs|remove not allowed by ACL"},
      {"plugin:dialog|open\n{}", "other", kOwnPage, false, RouteKind::kRefuse,
       "Command plugin:dialog|open not allowed by ACL"},
      {"plugin:dialog|open\n{}", "main", "https://example.org/", false, RouteKind::kRefuse,
       "Command plugin:dialog|open not allowed by ACL"},
      // The application's own commands only from its own pages: not a look-alike host, not an unknown page.
      {"read_file\n{}", "main", "norvu-app://localhost.evil/", false, RouteKind::kRefuse,
       "Command read_file not allowed from this page"},
      {"__norvu_events\n{}", "main", "", false, RouteKind::kRefuse,
       "Command __norvu_events not allowed from this page"},
      {"plugin:dialog|open\n[1]", "main", kOwnPage, false, RouteKind::kRefuse,
       "invalid args for command plugin:dialog|open: expected an object"},
      {"plugin:dialog|open\n{", "main", kOwnPage, false, RouteKind::kRefuse,
       "invalid args for command plugin:dialog|open: expected an object"},
  };
  // Each row is routed on its own, so one failing row does not hide the others.
  for (const auto& c : cases) {
    auto r = route_bridge_message(c.body, c.window, c.page, c.hooks);
    EXPECT_EQ(r.kind, c.kind) << c.body << " from " << c.page;
    EXPECT_EQ(r.refusal, c.refusal) << c.body << " from " << c.page;
  }
}

TEST(BridgeRoute, HandsOnTheRequestAndThePluginsParsedArguments) {
  // The request keeps the command name and the argument text as it came after the newline.
  auto cmd = route_bridge_message("read_file\n{\"path\":\"/n.md\"}", "main", kOwnPage, false);
  EXPECT_EQ(cmd.request.command, "read_file");
  EXPECT_EQ(cmd.request.args_json, "{\"path\":\"/n.md\"}");

  // A name followed by a newline and nothing else gets the empty object as its arguments.
  auto bare = route_bridge_message("get_settings\n", "main", kOwnPage, false);
  EXPECT_EQ(bare.request.args_json, "{}");

  // A plugin name splits at the colon and the bar into plugin and command, and a plugin request
  // also carries its arguments parsed into a JSON object that can be searched by key.
  auto plugin = route_bridge_message("plugin:dialog|open\n{\"multiple\":true}", "main", kOwnPage, false);
  ASSERT_EQ(plugin.kind, RouteKind::kPlugin);
  EXPECT_EQ(plugin.plugin, "dialog");
  EXPECT_EQ(plugin.plugin_command, "open");
  ASSERT_NE(plugin.args.find("multiple"), nullptr);
  EXPECT_EQ(*plugin.args.find("multiple"), norvu::json::Value(true));
}

TEST(BridgeRoute, RefusesAMalformedRequestFromAnyPage) {
  // An empty body, a name with no newline and a newline with no name all get the same refusal,
  // even from the application's own page.
  for (const char* body : {"", "read_file", "\n{}"}) {
    auto r = route_bridge_message(body, "main", kOwnPage, false);
    EXPECT_EQ(r.kind, RouteKind::kRefuse) << body;
    EXPECT_EQ(r.refusal, "malformed bridge request") << body;
  }
}

}  // namespace
