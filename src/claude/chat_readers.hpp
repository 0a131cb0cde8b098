// The two threads per chat session that turn the tool's output into events.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "claude/chat_state.hpp"
#include "platform/process.hpp"

namespace norvu_app_lib {

// Writes the ChatStreamEvent and queues it on the app; false when it could
// not be handed over.
bool emit_chat_event(norvu::AppHandle& app, std::string_view event, std::string_view session_id,
                     std::string_view event_type, std::string_view data_json);

// How long a tool may live on after its output has ended.
inline constexpr std::chrono::milliseconds kExitGrace{2000};

// Thread bodies. Neither throws. The stdout reader emits chat:done last,
// removes the session and then collects the process (ending its group when
// it outlives kExitGrace).
void chat_stdout_reader(norvu::AppHandle& app, std::string session_id, norvu::platform::UniqueFd out,
                        std::shared_ptr<ChatState> state, std::shared_ptr<norvu::platform::Child> child) noexcept;
void chat_stderr_reader(norvu::AppHandle& app, std::string session_id, norvu::platform::UniqueFd err) noexcept;

// Splits a stream into lines: read in 8192-byte blocks; a line ends at "\n"
// (one "\r" before it dropped) or at the end of the stream.
class LineReader {
 public:
  enum class Got { Line, End, Failed };
  explicit LineReader(int fd) : fd_(fd) {}
  // On Line, `line` holds the bytes (not checked for UTF-8); on Failed,
  // `error` holds the OS text.
  Got next(std::string& line, std::string& error);

 private:
  int fd_;
  std::string buf_;
  std::size_t start_ = 0;  // first unconsumed byte of buf_
  std::size_t scan_ = 0;   // bytes before this hold no "\n"
  bool eof_ = false;
};

bool valid_utf8(std::string_view s);

}  // namespace norvu_app_lib
