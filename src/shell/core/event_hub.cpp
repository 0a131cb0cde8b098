/*
 * Carries named events from any thread to native callbacks and to page listeners. emit() appends
 * to a mutex-guarded queue and asks for one wake per pump. pump() empties that queue, runs native
 * listeners, and files what page listeners want into page_queue_ as one segment, each event with a
 * snapshot of its listener list. take_page_batch() drains page_queue_ in order into JSON text of
 * about batch_bytes_, and give_back() returns used buffers for reuse. Only queue_, wake_pending_
 * and closed_ are touched by other threads; all else is main-thread state.
 */
#include "shell/core/event_hub.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "json/value.hpp"

namespace norvu::shell {

EventHub::EventHub(std::function<void()> wake, std::size_t page_batch_bytes)
    : wake_(std::move(wake)), batch_bytes_(page_batch_bytes) {}

// wake_ runs after the lock is released, so a wake that pumps at once cannot deadlock on mu_.
// Example: 100 emits between two pumps queue 100 events but call wake_ once, because wake_pending_
// stays true until pump() clears it.
bool EventHub::emit(std::string_view event, std::string payload_json) {
  bool need_wake = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return false;
    queue_.push_back({std::string(event), std::move(payload_json)});
    if (!wake_pending_) {
      wake_pending_ = true;
      need_wake = true;
    }
  }
  if (need_wake && wake_) wake_();
  return true;
}

// Events already queued still go out at the next pump; only later emits are refused.
void EventHub::close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
}

// Ids share one counter with native listeners, starting at 1. The held entry is looked up before
// event is moved into page_.
std::uint32_t EventHub::listen_page(std::string event, std::uint64_t handler) {
  const auto id = next_id_++;
  // Copy on write: waiting events keep the list they were pumped with.
  auto held = held_.find(event);
  auto& slot = page_[std::move(event)];
  auto list = slot ? std::make_shared<std::vector<PageListener>>(*slot) : std::make_shared<std::vector<PageListener>>();
  list->push_back({id, handler});
  slot = std::move(list);
  // Payloads are held only while the name has no page listener, so the new list holds just this
  // listener. Each payload costs (size + 1) bytes per listener, the 1 being its comma, the same
  // amount take_page_batch() subtracts.
  if (held != held_.end() && !held->second.empty()) {
    Segment seg;
    for (auto& payload : held->second) {
      page_bytes_ += (payload.size() + 1) * slot->size();
      seg.events.push_back({held->first, std::move(payload), slot});
    }
    held->second.clear();
    page_queue_.push_back(std::move(seg));
    // They go out like freshly pumped events: the main loop wakes the page.
    bool need_wake = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!wake_pending_ && !closed_) need_wake = wake_pending_ = true;
    }
    if (need_wake && wake_) wake_();
  }
  return id;
}

void EventHub::hold_until_listened(std::string event) { held_.try_emplace(std::move(event)); }

// Lists already attached to pumped events are never changed, so a removed listener still gets what
// was pumped before this call.
bool EventHub::unlisten_page(std::string_view event, std::uint32_t event_id) {
  auto it = page_.find(event);
  if (it == page_.end()) return false;
  const auto& old = *it->second;
  auto l = std::find_if(old.begin(), old.end(), [&](const PageListener& p) { return p.id == event_id; });
  if (l == old.end()) return false;
  // Dropping the last listener drops the name, so later events of it are no longer queued for the
  // page, or are held if the name was registered with hold_until_listened.
  if (old.size() == 1) {
    page_.erase(it);
    return true;
  }
  auto list = std::make_shared<std::vector<PageListener>>(old);
  list->erase(list->begin() + (l - old.begin()));
  it->second = std::move(list);
  return true;
}

void EventHub::clear_page_listeners() {
  page_.clear();
  drop_page_batches();
}

void EventHub::drop_page_batches() {
  page_queue_.clear();
  page_bytes_ = 0;
}

std::uint32_t EventHub::listen_native(std::string event, std::function<void(const std::string&)> fn) {
  const auto id = next_id_++;
  native_[std::move(event)].push_back({id, std::move(fn)});
  return id;
}

void EventHub::pump() {
  std::vector<Queued> batch;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Clearing wake_pending_ under the same lock as the swap means the next emit wakes the loop
    // again. Native listeners then run without mu_, so they may emit; those events wait for the
    // next pump.
    batch.swap(queue_);
    wake_pending_ = false;
  }
  Segment seg;
  for (auto& q : batch) {
    if (auto n = native_.find(q.event); n != native_.end()) {
      // Copy: a listener may add listeners.
      auto listeners = n->second;
      for (const auto& l : listeners) {
        try {
          l.fn(q.payload);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "[Norvu] listener of %s failed: %s\n", q.event.c_str(), e.what());
        } catch (...) {
          std::fprintf(stderr, "[Norvu] listener of %s failed\n", q.event.c_str());
        }
      }
    }
    auto p = page_.find(q.event);
    if (p == page_.end()) {
      // The ninth held payload pushes out the oldest, so the newest kHeldPerEvent remain.
      if (auto h = held_.find(q.event); h != held_.end()) {
        h->second.push_back(std::move(q.payload));
        if (h->second.size() > kHeldPerEvent) h->second.pop_front();
      }
      continue;
    }
    if (seg.events.empty()) seg.events.reserve(batch.size());
    page_bytes_ += (q.payload.size() + 1) * p->second->size();
    seg.events.push_back({std::move(q.event), std::move(q.payload), p->second});
  }
  if (!seg.events.empty()) page_queue_.push_back(std::move(seg));
}

std::string EventHub::take_page_batch() {
  if (page_queue_.empty()) {
    free_.clear();
    return {};
  }
  std::string out;
  if (!free_.empty()) {
    out = std::move(free_.back());
    free_.pop_back();
    out.clear();
  }
  // A few small events get a small buffer (payloads plus room for the run
  // headers); a burst gets the batch size and a little over, as the last
  // event may cross it.
  out.reserve(std::min(batch_bytes_ + batch_bytes_ / 8, page_bytes_ + 64 * page_queue_.size() + 16));
  out += " [";
  // The run being written: its listener and event name.
  bool open = false;
  std::uint32_t run_id = 0;
  std::string run_event;
  // The loop stops only between events, so at least one event is written even if it is larger than
  // the batch, and a batch may end past batch_bytes_.
  while (!page_queue_.empty() && (!open || out.size() < batch_bytes_)) {
    Segment& seg = page_queue_.front();
    PageEvent& e = seg.events[seg.head];
    const std::string_view payload = e.payload.empty() ? std::string_view("null") : std::string_view(e.payload);
    for (const auto& l : *e.to) {
      // Consecutive events for the same listener and name share a run: listener 5 with handler 9
      // getting "a" twice, payloads 1 and 2, gives " [[9,5,"a",[1,2]]]". With two listeners on a
      // name, runs alternate and nothing merges.
      if (open && run_id == l.id && run_event == e.event) {
        out += ',';
      } else {
        out += open ? "]],[" : "[";
        out += std::to_string(l.handler);
        out += ',';
        out += std::to_string(l.id);
        out += ',';
        json::write_string(out, e.event);
        out += ",[";
        open = true;
        run_id = l.id;
        run_event = e.event;
      }
      out += payload;
    }
    page_bytes_ -= (e.payload.size() + 1) * e.to->size();
    e = PageEvent{};  // its memory goes now, not with the whole segment
    if (++seg.head == seg.events.size()) page_queue_.pop_front();
  }
  out += open ? "]]]" : "]";
  return out;
}

void EventHub::give_back(std::string batch) {
  // A few, of a batch's usual size: a rare huge one is let go.
  constexpr std::size_t kKept = 2;
  // Example with 1 MiB batches: a 1.125 MiB buffer is kept while fewer than two are; one grown to
  // 3 MiB, or below 1 MiB, is freed.
  if (free_.size() < kKept && batch.capacity() >= batch_bytes_ && batch.capacity() <= 2 * batch_bytes_)
    free_.push_back(std::move(batch));
}

}  // namespace norvu::shell
