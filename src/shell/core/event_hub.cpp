#include "shell/core/event_hub.hpp"

#include <cstdio>
#include <exception>

#include "model/json_value.hpp"

namespace norvu::shell {

EventHub::EventHub(std::function<void()> wake) : wake_(std::move(wake)) {}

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

void EventHub::close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
}

std::uint32_t EventHub::listen_page(std::string event, std::uint64_t handler) {
  const auto id = next_id_++;
  page_[std::move(event)].push_back({id, handler});
  return id;
}

bool EventHub::unlisten_page(std::string_view event, std::uint32_t event_id) {
  auto it = page_.find(event);
  if (it == page_.end()) return false;
  auto& v = it->second;
  for (auto l = v.begin(); l != v.end(); ++l) {
    if (l->id == event_id) {
      v.erase(l);
      if (v.empty()) page_.erase(it);
      return true;
    }
  }
  return false;
}

void EventHub::clear_page_listeners() { page_.clear(); }

std::uint32_t EventHub::listen_native(std::string event, std::function<void(const std::string&)> fn) {
  const auto id = next_id_++;
  native_[std::move(event)].push_back({id, std::move(fn)});
  return id;
}

std::string EventHub::flush() {
  std::vector<Queued> batch;
  {
    std::lock_guard<std::mutex> lock(mu_);
    batch.swap(queue_);
    wake_pending_ = false;
  }
  std::string out;
  for (const auto& q : batch) {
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
    if (p == page_.end()) continue;
    for (const auto& l : p->second) {
      out += out.empty() ? '[' : ',';
      out += '[';
      out += std::to_string(l.handler);
      out += ',';
      out += std::to_string(l.id);
      out += ',';
      json::write_string(out, q.event);
      out += ',';
      out += q.payload.empty() ? std::string_view("null") : std::string_view(q.payload);
      out += ']';
    }
  }
  if (!out.empty()) out += ']';
  return out;
}

}  // namespace norvu::shell
