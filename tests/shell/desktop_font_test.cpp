/*
 * Checks the CSS rule built from the desktop's font family list: names are trimmed and empty
 * entries dropped, and each name becomes a quoted CSS string with quotes and backslashes escaped
 * and line breaks removed. A generic family never appears in the rule, and a list that starts with
 * one gives no rule at all.
 */
#include <gtest/gtest.h>

#include "shell/core/desktop_font.hpp"

namespace norvu::shell {
namespace {

TEST(DesktopFont, NamesTheDesktopsFamiliesAsCssStrings) {
  const struct {
    const char* families;
    const char* rule;
  } cases[] = {
      {"Cantarell", R"(:root { --norvu-desktop-font: "Cantarell"; })"},
      {"Ubuntu, Noto Sans", R"(:root { --norvu-desktop-font: "Ubuntu", "Noto Sans"; })"},
      {" Noto Sans ,,Sans", R"(:root { --norvu-desktop-font: "Noto Sans"; })"},
      {"Sans", ""},
      {"sans-serif", ""},
      {"System-UI, Cantarell", ""},
      {"", ""},
      // a name cannot end the string or the rule
      {"A\"B\\C", R"(:root { --norvu-desktop-font: "A\"B\\C"; })"},
      {"Evil\"; } body { display: none", R"(:root { --norvu-desktop-font: "Evil\"; } body { display: none"; })"},
      {"Line\nBreak", R"(:root { --norvu-desktop-font: "LineBreak"; })"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_font_style(c.families), c.rule) << c.families;
}

}  // namespace
}  // namespace norvu::shell
