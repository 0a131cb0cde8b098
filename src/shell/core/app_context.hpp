// The compiled-in description the shell is started with: identity, the one
// window, security settings, plug-in configuration and the asset table.
#pragma once

#include <string>
#include <vector>

#include "shell/core/asset_table.hpp"

namespace norvu::shell {

struct WindowConfig {
  std::string label = "main";
  std::string title;
  std::string url = "index.html";
  int width = 1200;
  int height = 800;
  bool resizable = true;
  bool decorated = true;
  bool visible = true;
  bool focused = true;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string authors;
  std::string package_name;
  WindowConfig window;
  bool csp = false;  // pages go out without a policy
  bool asset_protocol = true;
  std::string asset_scope = "**";
  bool global_api = true;
  std::vector<std::string> deep_link_schemes;
  std::vector<std::string> plugins;  // in the order they are initialised
  const AssetTable* assets = nullptr;
};

// Builds the record from the compiled-in constants and the given table.
AppContext make_context(const AssetTable& assets);

// The generated table (norvu_app_lib only).
const AssetTable& embedded_assets();

}  // namespace norvu::shell
