// Events from any thread to the page and to native listeners. Emitting only
// queues under a mutex; the main loop pumps the queue once per turn and runs
// the native listeners. What the page listens to waits until the page asks,
// then goes out packed as JSON batches of about one size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace norvu::shell {

class EventHub {
 public:
  // Large enough that a burst costs few round trips to the page, small
  // enough that a batch is packed and handed over in a few milliseconds.
  static constexpr std::size_t kPageBatchBytes = 1024 * 1024;

  // `wake` asks the main loop to call pump() soon; called from the emitting
  // thread, at most once between two pumps.
  explicit EventHub(std::function<void()> wake, std::size_t page_batch_bytes = kPageBatchBytes);

  // Any thread. Never blocks on the main loop. False once closed.
  bool emit(std::string_view event, std::string payload_json);
  void close();

  // Main thread only.
  std::uint32_t listen_page(std::string event, std::uint64_t handler);
  bool unlisten_page(std::string_view event, std::uint32_t event_id);
  // A new document: its listeners are gone and so is what waited for them.
  void clear_page_listeners();
  std::uint32_t listen_native(std::string event, std::function<void(const std::string& payload_json)> fn);
  // Events of this name that no page listener wants yet wait, the newest
  // kHeldPerEvent of them, for the next page listener of the name (a link
  // that launched the app arrives before the page has subscribed).
  void hold_until_listened(std::string event);
  static constexpr std::size_t kHeldPerEvent = 8;

  // Main thread: takes the queued events, runs native listeners, and keeps
  // each event a page listener wants, in order, for the page.
  void pump();
  bool page_pending() const { return !page_queue_.empty(); }
  // Main thread: the oldest waiting events as one batch, or "" when none
  // wait (and then the memory kept for a burst is let go). The batch is " [[handler, eventId, event, [payload, ...]],
  // ...]": a run per listener and event name, each payload once per listener. The leading space leaves room for the
  // bridge's frame byte.
  std::string take_page_batch();
  // A batch whose text has been handed over: its memory packs the next one,
  // which spares the page faults of a fresh buffer.
  void give_back(std::string batch);
  void drop_page_batches();

 private:
  struct Queued {
    std::string event;
    std::string payload;
  };
  struct PageListener {
    std::uint32_t id;
    std::uint64_t handler;
  };
  using Listeners = std::shared_ptr<const std::vector<PageListener>>;
  struct PageEvent {
    std::string event;
    std::string payload;
    Listeners to;  // the listeners when the event was pumped
  };
  struct NativeListener {
    std::uint32_t id;
    std::function<void(const std::string&)> fn;
  };

  std::function<void()> wake_;
  const std::size_t batch_bytes_;
  std::mutex mu_;
  std::vector<Queued> queue_;
  bool wake_pending_ = false;
  bool closed_ = false;

  std::uint32_t next_id_ = 1;
  std::map<std::string, Listeners, std::less<>> page_;
  std::map<std::string, std::vector<NativeListener>, std::less<>> native_;
  // One run of pump()'s events per segment: far fewer allocations than a
  // node per few events.
  struct Segment {
    std::vector<PageEvent> events;
    std::size_t head = 0;
  };
  std::deque<Segment> page_queue_;
  std::size_t page_bytes_ = 0;  // payload bytes waiting in page_queue_, once per listener
  std::vector<std::string> free_;
  std::map<std::string, std::deque<std::string>, std::less<>> held_;  // by event name: payloads
};

}  // namespace norvu::shell
