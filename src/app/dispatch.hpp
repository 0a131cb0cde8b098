// The command handler: the shell hands it every request whose name has no
// "plugin:" prefix.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"

namespace norvu_app_lib {

struct ChatState;
struct WatcherState;

struct SharedState {
  std::shared_ptr<ChatState> chat;
  std::shared_ptr<WatcherState> watcher;
};

struct CommandRequest {
  std::string name;
  // The arguments as JSON text (normally an object). Ignored when `is_bytes`.
  std::string args_json;
  bool is_bytes = false;
};

// resolve(json_text) or reject(json_text): called exactly once when
// dispatch_command returns true, on the main thread: before it returns, or,
// for check_claude_status, later from the main loop (AppHandle::post). The
// responder may be copied to answer later.
struct Responder {
  std::function<void(std::string)> resolve;
  std::function<void(std::string)> reject;
};

// True when the name is one of the commands (the request is then answered);
// false otherwise and the responder is untouched.
bool dispatch_command(const CommandRequest& request, norvu::AppHandle& app, const SharedState& state,
                      const Responder& responder);

}  // namespace norvu_app_lib
