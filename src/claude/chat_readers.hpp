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

// The longest output line handed on as an event; a longer one would cost the
// page several times its size before it could be shown.
inline constexpr std::size_t kMaxToolLine = 64'000'000;

// "A line of the tool's output is too large to show here (N MB, limit M MB)".
std::string too_long_line_text(std::size_t bytes);

// Splits a stream into lines: read in 8192-byte blocks; a line ends at "\n"
// (one "\r" before it dropped) or at the end of the stream.
class LineReader {
 public:
  enum class Got { Line, End, Failed, TooLong };
  explicit LineReader(int fd, std::size_t max_line = kMaxToolLine) : fd_(fd), max_(max_line) {}
  // On Line, `line` holds the bytes (not checked for UTF-8); on Failed,
  // `error` holds the OS text. A line longer than `max_line` is read and
  // dropped, never held: TooLong, with its length in `line_bytes`.
  Got next(std::string& line, std::string& error);
  std::size_t line_bytes() const { return skipped_; }

 private:
  int fd_;
  std::size_t max_;
  std::size_t skipped_ = 0;
  bool skipping_ = false;
  std::string buf_;
  std::size_t start_ = 0;  // first unconsumed byte of buf_
  std::size_t scan_ = 0;   // bytes before this hold no "\n"
  bool eof_ = false;
};

bool valid_utf8(std::string_view s);

}  // namespace norvu_app_lib
