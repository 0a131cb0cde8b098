// The vault watcher: start_watching/stop_watching and the thread that turns
// file-system reports into `files:changed`.
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "common/result.hpp"
#include "platform/file_events.hpp"

namespace norvu_app_lib {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

// A mutex that remembers a holder that left by an exception.
template <class T>
class PoisonSlot {
 public:
  class Guard {
   public:
    explicit Guard(PoisonSlot& slot) : slot_(slot), lock_(slot.mu_), exceptions_(std::uncaught_exceptions()) {}
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_) slot_.poisoned_ = true;
    }
    bool poisoned() const { return slot_.poisoned_; }
    T& operator*() { return slot_.value_; }
    T* operator->() { return &slot_.value_; }

   private:
    PoisonSlot& slot_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };
  Guard lock() { return Guard(*this); }

 private:
  std::mutex mu_;
  bool poisoned_ = false;
  T value_{};
};

// Two slots; code that needs both takes `watcher` first.
struct WatcherState {
  PoisonSlot<std::unique_ptr<norvu::platform::FileWatcher>> watcher;
  PoisonSlot<std::optional<std::string>> watched_path;
};

inline constexpr std::chrono::milliseconds kChangeGate{500};

// The per-watch thread's body: at most one `files:changed` per 500 ms, and one
// trailing emission for a window in which changes were held back.
void watch_event_loop(norvu::platform::ReportChannel::Receiver rx, norvu::AppHandle& app, std::string path);

// Test seam: how many watch_event_loop threads are running.
int running_watch_loops();

}  // namespace norvu_app_lib
