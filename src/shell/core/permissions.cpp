/*
 * Decides which bridge commands and which opener targets are allowed. A fixed table of plug-ins
 * and their commands is expanded once into "plugin:<plugin>|<command>" strings and a hash set,
 * which check_command consults for each request; split_plugin_command takes such a name apart.
 * Paths are matched with a small glob matcher, and URLs against a case-insensitive list of
 * schemes.
 */
#include "shell/core/permissions.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_set>

namespace norvu::shell {
namespace {

// One plug-in and the commands of it the page may call.
struct Grant {
  std::string_view plugin;
  std::vector<std::string_view> commands;
};

// A plug-in command missing from this table fails check_command. Function-local statics build the
// table, the names and the set on first use, each before the one that needs it.
const std::vector<Grant>& grant_table() {
  static const std::vector<Grant> table = {
      {"app",
       {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "is_checked",
        "set_checked",
        "set_icon"}},
      {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"window", {"get_all_windows",    "scale_factor",
                  "inner_position",     "outer_position",
                  "inner_size",         "outer_size",
                  "is_fullscreen",      "is_minimized",
                  "is_maximized",       "is_focused",
                  "is_decorated",       "is_resizable",
                  "is_maximizable",     "is_minimizable",
                  "is_closable",        "is_visible",
                  "is_enabled",         "title",
                  "current_monitor",    "primary_monitor",
                  "monitor_from_point", "available_monitors",
                  "cursor_position",    "theme",
                  "is_always_on_top",   "internal_toggle_maximize"}},
      {"deep-link", {"get_current"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"fs",
       {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "write_text_file"}},
      {"opener", {"open_url", "reveal_item_in_dir", "open_path"}},
      {"shell", {"open"}},
  };
  return table;
}

// Lookups are exact: a name differing in case or spacing does not match.
const std::unordered_set<std::string>& granted_set() {
  static const std::unordered_set<std::string> set(granted_commands().begin(), granted_commands().end());
  return set;
}

}  // namespace

// Example: the fs entry yields "plugin:fs|exists", "plugin:fs|mkdir" and so on, in table order.
const std::vector<std::string>& granted_commands() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& g : grant_table())
      for (auto c : g.commands) out.push_back("plugin:" + std::string(g.plugin) + "|" + std::string(c));
    return out;
  }();
  return names;
}

// Splits at the first bar: "plugin:fs|read_dir" gives {"fs","read_dir"}, "plugin:fs" gives
// {"fs",""}, "plugin:a|b|c" gives {"a","b|c"}. Without the prefix the result is nullopt.
std::optional<PluginCommandName> split_plugin_command(std::string_view name) {
  constexpr std::string_view kPrefix = "plugin:";
  if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  auto rest = name.substr(kPrefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return PluginCommandName{std::string(rest), ""};
  return PluginCommandName{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

// nullopt means allowed, and a string is the refusal text. Names without the plugin: prefix pass
// here. A plug-in command passes only from the window labelled main, on its own origin, and when
// listed exactly, so "plugin:fs|exists" from any other window is refused.
std::optional<std::string> check_command(std::string_view name, std::string_view window_label, bool own_origin) {
  if (name.substr(0, 7) != "plugin:") return std::nullopt;
  if (window_label == "main" && own_origin && granted_set().count(std::string(name)) != 0) return std::nullopt;
  return "Command " + std::string(name) + " not allowed by ACL";
}

// * matches any run of characters except '/', and ** any run including '/'; every other character
// matches only itself. Only the latest star is kept for back-tracking. Example: "*.md" fails
// against "a/b.md", because widening the * would have to swallow the '/', while "**.md" matches.
bool glob_match(std::string_view p, std::string_view t) {
  // Iterative matcher with one level of back-tracking per star kind.
  std::size_t pi = 0, ti = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  bool star_any = false;
  while (ti < t.size()) {
    if (pi + 1 < p.size() && p[pi] == '*' && p[pi + 1] == '*') {
      star_p = pi + 2;
      star_t = ti;
      star_any = true;
      pi += 2;
    } else if (pi < p.size() && p[pi] == '*') {
      star_p = pi + 1;
      star_t = ti;
      star_any = false;
      pi += 1;
    } else if (pi < p.size() && p[pi] == t[ti]) {
      ++pi;
      ++ti;
    } else if (star_p != std::string_view::npos && (star_any || t[star_t] != '/')) {
      ++star_t;
      ti = star_t;
      pi = star_p;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // Stars left at the end of the pattern match the empty rest, so "a*" matches "a".
  return pi == p.size();
}

bool opener_url_allowed(std::string_view url) {
  // The URL patterns match any text after the scheme, slashes included.
  static constexpr std::array<std::string_view, 4> kPrefixes = {"mailto:", "tel:", "http://", "https://"};
  return std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](auto pre) {
    if (url.size() < pre.size()) return false;
    for (std::size_t i = 0; i < pre.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != pre[i]) return false;
    return true;
  });
}

// glob_match with "**" succeeds for every string, so only the emptiness and leading-slash tests
// decide: "/tmp/a" passes, while "tmp/a" and "" do not.
bool opener_path_allowed(std::string_view path) {
  // "**" covers every absolute path; anything else is not a path of the scope.
  return !path.empty() && path.front() == '/' && glob_match("**", path);
}

}  // namespace norvu::shell
