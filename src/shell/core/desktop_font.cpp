/*
 * Turns GTK's comma-separated font families into a CSS rule. Each name is trimmed and quoted,
 * empty entries are skipped, and the list stops at the first generic family.
 */
#include "shell/core/desktop_font.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace norvu::shell {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool is_generic(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kGeneric = {
      "sans", "sans-serif", "sans serif", "serif", "monospace", "mono", "system-ui", "cursive", "fantasy"};
  // Compared in lower case, so "Sans-Serif" counts as generic too.
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(kGeneric.begin(), kGeneric.end(), lower) != kGeneric.end();
}

// A CSS string: quotes and backslashes escaped; control characters, which
// could end the rule, dropped.
std::string css_string(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    // The skipped bytes include tab and newline; bytes from 0x80 up are kept, so UTF-8 names
    // survive.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string desktop_font_style(std::string_view families) {
  std::string list;
  while (!families.empty()) {
    const auto comma = families.find(',');
    const std::string_view name = trim(families.substr(0, comma));
    families = comma == std::string_view::npos ? std::string_view{} : families.substr(comma + 1);
    if (name.empty()) continue;
    // a generic family is matched by the page's own default
    if (is_generic(name)) break;
    if (!list.empty()) list += ", ";
    list += css_string(name);
  }
  if (list.empty()) return "";
  return ":root { --norvu-desktop-font: " + list + "; }";
}

}  // namespace norvu::shell
