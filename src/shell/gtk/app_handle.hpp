// The application handle given to commands, threads and the URL handler.
#pragma once

#include <filesystem>
#include <memory>

#include "app/app_handle.hpp"
#include "shell/core/event_hub.hpp"

namespace norvu::shell {

class ShellAppHandle : public AppHandle {
 public:
  explicit ShellAppHandle(std::shared_ptr<EventHub> hub);
  bool emit(std::string_view event, std::string payload_json) override;
  std::filesystem::path resource_dir() const override;
  Status open_url(const std::string& url) override;
  void post(std::function<void()> fn) override;

 private:
  std::shared_ptr<EventHub> hub_;
  std::filesystem::path resource_dir_;
};

// The folder holding claude-defaults.zip: beside the built executable
// (build/resources) or in the installed share folder.
std::filesystem::path find_resource_dir();

}  // namespace norvu::shell
