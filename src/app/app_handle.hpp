// What the commands and their threads need of the running application.
// The desktop shell implements it; tests use a recording fake.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace norvu {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Send an event to every listener (the page and back-end listeners).
  // `payload_json` is one JSON text. Safe from any thread; only queues,
  // never blocks on the main loop. Returns false when the app is gone.
  virtual bool emit(std::string_view event, std::string payload_json) = 0;

  // Folder of the bundled resources (holds claude-defaults.zip).
  virtual std::filesystem::path resource_dir() const = 0;

  // Hand a URL to the system opener, detached.
  virtual Status open_url(const std::string& url) = 0;

  // Run `fn` on the main loop, after what is already queued there. Safe from
  // any thread. Hosts without a main loop (tests, benchmarks) run it at once.
  virtual void post(std::function<void()> fn) { fn(); }
};

}  // namespace norvu
