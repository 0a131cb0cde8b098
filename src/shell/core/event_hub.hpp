// Events from any thread to the page and to native listeners. Emitting only
// queues under a mutex; the main loop drains the queue once per turn and
// hands the page one JSON array for the whole batch.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace norvu::shell {

class EventHub {
 public:
  // `wake` asks the main loop to call flush() soon; called from the emitting
  // thread, at most once per pending batch.
  explicit EventHub(std::function<void()> wake);

  // Any thread. Never blocks on the main loop. False once closed.
  bool emit(std::string_view event, std::string payload_json);
  void close();

  // Main thread only.
  std::uint32_t listen_page(std::string event, std::uint64_t handler);
  bool unlisten_page(std::string_view event, std::uint32_t event_id);
  void clear_page_listeners();
  std::uint32_t listen_native(std::string event, std::function<void(const std::string& payload_json)> fn);

  // Main thread: takes the queued events, runs native listeners, and returns
  // the page's batch: [[handler, eventId, event, payload], ...], or "" when
  // no page listener wanted any of them.
  std::string flush();

 private:
  struct Queued {
    std::string event;
    std::string payload;
  };
  struct PageListener {
    std::uint32_t id;
    std::uint64_t handler;
  };
  struct NativeListener {
    std::uint32_t id;
    std::function<void(const std::string&)> fn;
  };

  std::function<void()> wake_;
  std::mutex mu_;
  std::vector<Queued> queue_;
  bool wake_pending_ = false;
  bool closed_ = false;

  std::uint32_t next_id_ = 1;
  std::map<std::string, std::vector<PageListener>, std::less<>> page_;
  std::map<std::string, std::vector<NativeListener>, std::less<>> native_;
};

}  // namespace norvu::shell
