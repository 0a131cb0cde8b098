// The compiled-in grant: which plug-in commands the page may call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvu::shell {

// Name on the bridge: "plugin:" + plug-in + "|" + command.
struct PluginCommandName {
  std::string plugin;
  std::string command;
};
std::optional<PluginCommandName> split_plugin_command(std::string_view name);

// nullopt when accepted; otherwise the refusal text. Names without the
// "plugin:" prefix are the application's own and always pass.
std::optional<std::string> check_command(std::string_view name, std::string_view window_label, bool own_origin);

// Every granted name, in table order (for tests and the unservable list).
const std::vector<std::string>& granted_commands();

// Opener scopes: the URL patterns of open_url and the path scope of open_path.
bool opener_url_allowed(std::string_view url);
bool opener_path_allowed(std::string_view path);

// Glob of the scopes: "*" matches any run of characters except "/" and
// "**" any run at all.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace norvu::shell
