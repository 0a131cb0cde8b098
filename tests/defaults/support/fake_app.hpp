// A recording stand-in for the running application.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/app_handle.hpp"

namespace norvu::testing {

// Records each emit and open_url call under one mutex and answers with results the test sets;
// resource_dir returns resources, which stays an empty path unless a test fills it.
class FakeApp : public AppHandle {
 public:
  struct Event {
    std::string name;
    std::string payload;
    friend bool operator==(const Event&, const Event&) = default;
  };

  std::filesystem::path resources;
  bool emit_ok = true;
  // Returned by open_url after the address has been recorded; tests set a failure here to reach
  // error paths.
  Status open_result = Ok();

  // The event is recorded even when emit_ok is false, so tests can count attempts.
  bool emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mu_);
    events_.push_back({std::string(event), std::move(payload_json)});
    return emit_ok;
  }
  std::filesystem::path resource_dir() const override { return resources; }
  Status open_url(const std::string& url) override {
    std::lock_guard lock(mu_);
    opened_.push_back(url);
    return open_result;
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mu_);
    return opened_;
  }

 private:
  // Mutable so the const accessors can lock it; they return copies, so callers never read a vector
  // while another thread appends to it.
  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::vector<std::string> opened_;
};

}  // namespace norvu::testing
