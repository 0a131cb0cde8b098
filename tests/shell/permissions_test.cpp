/*
 * Checks the command grant: the list of allowed names, the ACL check that returns no value for an
 * allowed call and a refusal text otherwise, the split of plugin command names, the opener's
 * limits on URLs and paths, and the glob matcher.
 */
#include <gtest/gtest.h>

#include <set>

#include "shell/core/permissions.hpp"

namespace norvu::shell {
namespace {

TEST(Grant, HoldsEveryTabledCommandOnce) {
  const auto& names = granted_commands();
  // The expected count adds up to 106 names, and the set built next is smaller than the list only
  // if a name repeats.
  EXPECT_EQ(names.size(), 7u + 4 + 5 + 22 + 8 + 1 + 11 + 4 + 26 + 1 + 5 + 8 + 3 + 1);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  for (const auto& n : names) EXPECT_EQ(check_command(n, "main", true), std::nullopt) << n;
}

TEST(Grant, RefusesWithTheAclText) {
  struct Case {
    const char* name;
    const char* window;
    bool own_origin;
  } refused[] = {
      {"plugin:fs|remove", "main", true},          {"plugin:fs|write_file", "main", true},
      {"plugin:fs|scope-app-index", "main", true}, {"plugin:shell|execute", "main", true},
      {"plugin:dialog|open", "other", true},       {"plugin:dialog|open", "main", false},
      {"plugin:nothing|x", "main", true},          {"plugin:dialog", "main", true},
      {"plugin:DIALOG|open", "main", true},
  };
  // Plugin names are matched exactly: an unknown plugin, a name without the bar and an upper-case
  // plugin name are refused in the same way as a forbidden command.
  for (const auto& c : refused)
    EXPECT_EQ(check_command(c.name, c.window, c.own_origin), "Command " + std::string(c.name) + " not allowed by ACL")
        << c.name;
}

// A name without the plugin: prefix skips the ACL, even an empty name, from another window and
// from a foreign page.
TEST(Grant, OwnCommandsAreNeverChecked) {
  for (const char* name : {"read_file", "no_such_command", "", "plugins:x"})
    EXPECT_EQ(check_command(name, "other", false), std::nullopt) << name;
}

TEST(Grant, SplitsPluginNames) {
  auto n = split_plugin_command("plugin:deep-link|get_current");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->plugin, "deep-link");
  EXPECT_EQ(n->command, "get_current");
  EXPECT_FALSE(split_plugin_command("read_file"));
}

// Only web, mail and phone schemes pass, an upper-case scheme too, and the web ones need both
// slashes. Paths must be absolute.
TEST(OpenerScope, UrlsAndPaths) {
  for (const char* ok : {"https://example.com/a?b#c", "http://x", "mailto:a@b.c", "tel:+123", "HTTPS://X.ORG/"})
    EXPECT_TRUE(opener_url_allowed(ok)) << ok;
  for (const char* no : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "", "https:/x", "norvu://auth"})
    EXPECT_FALSE(opener_url_allowed(no)) << no;
  EXPECT_TRUE(opener_path_allowed("/home/u/vault/a b.md"));
  EXPECT_TRUE(opener_path_allowed("/"));
  EXPECT_FALSE(opener_path_allowed("relative/a.md"));
  EXPECT_FALSE(opener_path_allowed(""));
}

TEST(Glob, StarsAndDoubleStars) {
  // A single star stops at a slash, while a double star crosses it.
  EXPECT_TRUE(glob_match("**", "/any/where/at/all"));
  EXPECT_TRUE(glob_match("/a/*", "/a/b"));
  EXPECT_FALSE(glob_match("/a/*", "/a/b/c"));
  EXPECT_TRUE(glob_match("/a/**", "/a/b/c"));
  EXPECT_TRUE(glob_match("*.md", "x.md"));
  EXPECT_FALSE(glob_match("*.md", "x.txt"));
}

}  // namespace
}  // namespace norvu::shell
