// An AppHandle that records every emitted event and lets a test wait for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_handle.hpp"

namespace norvu::testing {

struct Event {
  std::string name;
  std::string payload;
};

class RecordingApp : public AppHandle {
 public:
  // Reader threads outlive a test's scope; recorders are never destroyed.
  static RecordingApp& make();

  bool emit(std::string_view event, std::string payload_json) override;
  std::filesystem::path resource_dir() const override { return {}; }
  Status open_url(const std::string&) override { return Ok(); }

  // Waits until `done` holds for the events so far (true), or the guard
  // timeout passes (false). The guard only stops a broken run from hanging.
  bool wait_until(const std::function<bool(const std::vector<Event>&)>& done,
                  std::chrono::milliseconds guard = std::chrono::seconds(30));
  // Waits for `count` events named `name` whose payload holds `session`.
  bool wait_for(const std::string& name, const std::string& session, std::size_t count = 1,
                std::chrono::milliseconds guard = std::chrono::seconds(30));

  std::vector<Event> events() const;
  // Events of one session (payload holds its id), in emission order.
  std::vector<Event> of_session(const std::string& session) const;

 private:
  RecordingApp() = default;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

std::size_t count_named(const std::vector<Event>& events, const std::string& name);

}  // namespace norvu::testing
