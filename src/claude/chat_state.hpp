// The registry of running chat sessions, shared by the commands and the
// stdout reader threads.
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "claude/chat_input.hpp"
#include "common/result.hpp"
#include "platform/process.hpp"

namespace norvu_app_lib {

// One running tool process. Dropping it closes the input end if still held
// (once its writer has finished what was queued); it neither stops nor waits
// for the process (the stdout reader collects it).
struct ChatSession {
  std::shared_ptr<norvu::platform::Child> child;
  std::shared_ptr<ChatInput> input;  // the tool's input, kept after it is closed so a cancel still reaches its writer
};

struct ChatState {
  std::mutex mutex;
  std::map<std::string, ChatSession> sessions;
  // Set when a thread failed while holding the lock; from then on the
  // registry is not trusted and every command that needs it fails.
  bool broken = false;
};

inline constexpr const char* kBrokenLockText = "Failed to lock sessions: poisoned lock: another task failed inside";

// Holds the registry lock; an exception leaving its scope marks the
// registry broken.
class SessionsLock {
 public:
  explicit SessionsLock(ChatState& state)
      : state_(state), lock_(state.mutex), exceptions_(std::uncaught_exceptions()) {}
  ~SessionsLock() {
    if (std::uncaught_exceptions() > exceptions_) state_.broken = true;
  }
  SessionsLock(const SessionsLock&) = delete;
  SessionsLock& operator=(const SessionsLock&) = delete;

  bool broken() const { return state_.broken; }
  std::map<std::string, ChatSession>& sessions() { return state_.sessions; }

 private:
  ChatState& state_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

}  // namespace norvu_app_lib
