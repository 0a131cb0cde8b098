/*
 * Fills an AppContext from the compiled-in identity constants. The product name doubles as window
 * title and the URL scheme is the only deep-link scheme; every other field keeps its default.
 */
#include "shell/core/app_context.hpp"

#include "app/identity.hpp"

namespace norvu::shell {

AppContext make_context(const AssetTable& assets) {
  AppContext c;
  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = kBundleIdentifier;
  c.description = kDescription;
  c.authors = kAuthors;
  c.package_name = kPackageName;
  c.window.title = kProductName;
  c.deep_link_schemes = {kUrlScheme};
  c.plugins = {"dialog", "fs", "shell", "deep-link", "opener"};
  // Only the address is stored, so the table must outlive the returned context.
  c.assets = &assets;
  return c;
}

}  // namespace norvu::shell
