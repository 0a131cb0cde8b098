/*
 * Records every event emitted to a recorder under its mutex and wakes waiters through a condition
 * variable. wait_until and wait_for block until a test's predicate holds over all events so far or
 * a guard time passes. of_session filters the recorded events by the text of a session id.
 */
#include "claude/support/recording_app.hpp"

namespace norvu::testing {

RecordingApp& RecordingApp::make() {
  // Kept reachable for the whole run: reader threads may still emit.
  static auto* all = new std::vector<RecordingApp*>();
  // Serializes concurrent make calls on the shared list.
  static std::mutex m;
  std::lock_guard<std::mutex> g(m);
  all->push_back(new RecordingApp());
  return *all->back();
}

bool RecordingApp::emit(std::string_view event, std::string payload_json) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    events_.push_back({std::string(event), std::move(payload_json)});
  }
  changed_.notify_all();
  return true;
}

bool RecordingApp::wait_until(const std::function<bool(const std::vector<Event>&)>& done,
                              std::chrono::milliseconds guard) {
  std::unique_lock<std::mutex> g(mutex_);
  // The predicate is checked under the mutex before any wait and after each wake, so an event
  // emitted before the call still counts.
  return changed_.wait_for(g, guard, [&] { return done(events_); });
}

namespace {
bool mentions(const Event& e, const std::string& session) {
  // Matches the exact text "session_id":"id" with no spaces; the closing quote keeps id s1 from
  // matching s10.
  return e.payload.find("\"session_id\":\"" + session + "\"") != std::string::npos;
}
}  // namespace

bool RecordingApp::wait_for(const std::string& name, const std::string& session, std::size_t count,
                            std::chrono::milliseconds guard) {
  return wait_until(
      [&](const std::vector<Event>& all) {
        std::size_t n = 0;
        for (const auto& e : all)
          if (e.name == name && mentions(e, session)) ++n;
        // At least count, so further matching events still satisfy the wait.
        return n >= count;
      },
      guard);
}

std::vector<Event> RecordingApp::events() const {
  std::lock_guard<std::mutex> g(mutex_);
  return events_;
}

std::vector<Event> RecordingApp::of_session(const std::string& session) const {
  std::lock_guard<std::mutex> g(mutex_);
  std::vector<Event> out;
  for (const auto& e : events_)
    if (mentions(e, session)) out.push_back(e);
  return out;
}

std::size_t count_named(const std::vector<Event>& events, const std::string& name) {
  std::size_t n = 0;
  for (const auto& e : events) n += e.name == name;
  return n;
}

}  // namespace norvu::testing
