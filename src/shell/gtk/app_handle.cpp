#include "shell/gtk/app_handle.hpp"

#include <system_error>

#include "app/identity.hpp"
#include "platform/opener.hpp"

namespace norvu::shell {

namespace fs = std::filesystem;

fs::path find_resource_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "resources";
  const fs::path dir = exe.parent_path();
  const fs::path candidates[] = {dir / "resources", dir.parent_path() / "share" / kPackageName / "resources"};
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

}  // namespace norvu::shell
