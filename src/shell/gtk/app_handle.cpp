/*
 * Implements the application handle that commands and threads use. Events go to the shared
 * EventHub, and URLs are opened detached through the platform opener. The resource folder is found
 * once, when the handle is constructed. Posted work is queued on the GLib main loop and runs there
 * once.
 */
#include "shell/gtk/app_handle.hpp"

#include <glib.h>

#include <cstdio>
#include <exception>
#include <system_error>

#include "app/identity.hpp"
#include "platform/opener.hpp"

namespace norvu::shell {

namespace fs = std::filesystem;

fs::path find_resource_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When /proc/self/exe cannot be read, this returns the relative "resources", which is resolved
  // against the current directory.
  if (ec) return "resources";
  const fs::path dir = exe.parent_path();
  const fs::path candidates[] = {dir / "resources", dir.parent_path() / "share" / kPackageName / "resources"};
  // The first candidate that holds claude-defaults.zip wins. If neither holds it, the folder
  // beside the executable is returned anyway.
  for (const auto& c : candidates)
    if (fs::exists(c / "claude-defaults.zip", ec)) return c;
  return candidates[0];
}

ShellAppHandle::ShellAppHandle(std::shared_ptr<EventHub> hub)
    : hub_(std::move(hub)), resource_dir_(find_resource_dir()) {}

bool ShellAppHandle::emit(std::string_view event, std::string payload_json) {
  return hub_->emit(event, std::move(payload_json));
}

fs::path ShellAppHandle::resource_dir() const { return resource_dir_; }

Status ShellAppHandle::open_url(const std::string& url) { return platform::open_detached(url); }

void ShellAppHandle::post(std::function<void()> fn) {
  using Fn = std::function<void()>;
  // The function is destroyed on the main loop too, so whatever it holds
  // (a page reply) is released there.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        // Exceptions are caught here so they never cross the C callback back into GLib. They are
        // logged, and the source is still removed.
        try {
          (*static_cast<Fn*>(data))();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "[Norvu] posted work failed: %s\n", e.what());
        } catch (...) {
          std::fprintf(stderr, "[Norvu] posted work failed\n");
        }
        return G_SOURCE_REMOVE;
      },
      new Fn(std::move(fn)), [](gpointer data) { delete static_cast<Fn*>(data); });
}

}  // namespace norvu::shell
