#include "claude/chat_readers.hpp"

#include <signal.h>
#include <simdjson.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "claude/chat_lines.hpp"
#include "common/os_error.hpp"
#include "json/value.hpp"

namespace norvu_app_lib {

bool valid_utf8(std::string_view s) { return simdjson::validate_utf8(s.data(), s.size()); }

std::string too_long_line_text(std::size_t bytes) {
  constexpr std::size_t kMB = 1'000'000;
  return "A line of the tool's output is too large to show here (" + std::to_string((bytes + kMB - 1) / kMB) +
         " MB, limit " + std::to_string(kMaxToolLine / kMB) + " MB)";
}

LineReader::Got LineReader::next(std::string& line, std::string& error) {
  constexpr std::size_t kBlock = 65536;
  for (;;) {
    const char* base = buf_.data() + start_;
    const std::size_t avail = buf_.size() - start_;
    if (const void* nl = std::memchr(base + scan_, '\n', avail - scan_)) {
      std::size_t len = static_cast<const char*>(nl) - base;
      std::size_t consumed = len + 1;
      start_ += consumed;
      scan_ = 0;
      if (skipping_ || len > max_) {
        skipped_ = (skipping_ ? skipped_ : 0) + len;
        skipping_ = false;
        return Got::TooLong;
      }
      if (len > 0 && base[len - 1] == '\r') --len;
      line.assign(base, len);
      return Got::Line;
    }
    if (skipping_ || avail > max_) {
      // Too long already: count the bytes and let them go.
      if (!skipping_) skipped_ = 0;
      skipping_ = true;
      skipped_ += avail;
      buf_.clear();
      start_ = scan_ = 0;
      if (eof_) {
        skipping_ = false;
        return Got::TooLong;
      }
    } else {
      scan_ = avail;
    }
    if (eof_) {
      if (avail == 0) return Got::End;
      line.assign(base, avail);
      buf_.clear();
      start_ = scan_ = 0;
      return Got::Line;
    }
    // Keep the unconsumed tail at the front, then read one more block.
    if (start_ > 0) {
      buf_.erase(0, start_);
      start_ = 0;
    }
    const std::size_t old = buf_.size();
    buf_.resize(old + kBlock);
    ssize_t n;
    do {
      n = ::read(fd_, buf_.data() + old, kBlock);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      error = norvu::last_os_error();
      buf_.resize(old);
      return Got::Failed;
    }
    buf_.resize(old + static_cast<std::size_t>(n));
    if (n == 0) eof_ = true;
  }
}

bool emit_chat_event(norvu::AppHandle& app, std::string_view event, std::string_view session_id,
                     std::string_view event_type, std::string_view data_json) {
  try {
    return app.emit(event, chat_event_json(session_id, event_type, data_json));
  } catch (...) {
    return false;
  }
}

namespace {

// The tool's own session id when `v` is its start-up line.
const std::string* init_session_id(const norvu::json::Value& v) {
  const norvu::json::Value* type = v.find("type");
  const norvu::json::Value* subtype = v.find("subtype");
  const norvu::json::Value* sid = v.find("session_id");
  if (!type || !subtype || !sid) return nullptr;
  const std::string* t = type->as_string();
  const std::string* s = subtype->as_string();
  if (!t || *t != "system" || !s || *s != "init") return nullptr;
  return sid->as_string();
}

void stream_line(norvu::AppHandle& app, const std::string& id, const std::string& line) {
  auto parsed = norvu::json::parse(line);
  if (!parsed) {
    emit_chat_event(app, "chat:stream", id, "stream", one_key_object("raw", line));
    return;
  }
  if (const std::string* claude_id = init_session_id(*parsed))
    emit_chat_event(app, "chat:init", id, "init", one_key_object("claude_session_id", *claude_id));
  emit_chat_event(app, "chat:stream", id, "stream", norvu::json::to_compact(*parsed));
}

}  // namespace

void chat_stdout_reader(norvu::AppHandle& app, std::string session_id, norvu::platform::UniqueFd out,
                        std::shared_ptr<ChatState> state, std::shared_ptr<norvu::platform::Child> child) noexcept {
  try {
    LineReader reader(out.get());
    std::string line, error;
    for (;;) {
      auto got = reader.next(line, error);
      if (got == LineReader::Got::End) break;
      if (got == LineReader::Got::Line && !valid_utf8(line)) {
        got = LineReader::Got::Failed;
        error = "stream did not contain valid UTF-8";
      }
      if (got == LineReader::Got::Failed) {
        emit_chat_event(app, "chat:error", session_id, "error", one_key_object("error", error));
        break;
      }
      if (got == LineReader::Got::TooLong) {
        // Said, and the run goes on with the next line.
        emit_chat_event(app, "chat:error", session_id, "error",
                        one_key_object("error", too_long_line_text(reader.line_bytes())));
        continue;
      }
      if (line.empty()) continue;
      stream_line(app, session_id, line);
    }
  } catch (const std::exception& e) {
    // Out of memory on a huge line, say: reported like a read failure.
    try {
      emit_chat_event(app, "chat:error", session_id, "error", one_key_object("error", e.what()));
    } catch (...) {
    }
  } catch (...) {
  }
  out.reset();
  emit_chat_event(app, "chat:done", session_id, "done", "null");

  try {
    SessionsLock lock(*state);
    if (!lock.broken()) lock.sessions().erase(session_id);
  } catch (...) {
  }
  state.reset();
  // Removed from the registry, so no cancel can signal it any more:
  // collecting it now cannot race a kill onto a reused id. A tool that
  // closed its output but lives on could never be stopped from the page,
  // so it gets a short grace and then its group is ended.
  if (child) {
    auto ended = child->wait_for(kExitGrace);
    if (ended && !*ended) {
      (void)child->signal_group(SIGKILL);
      (void)child->wait();
    }
  }
}

void chat_stderr_reader(norvu::AppHandle& app, std::string session_id, norvu::platform::UniqueFd err) noexcept {
  try {
    LineReader reader(err.get());
    std::string line, error;
    for (;;) {
      auto got = reader.next(line, error);
      if (got == LineReader::Got::End) break;
      if (got == LineReader::Got::Failed) break;      // the pipe itself failed: nothing more to read
      if (got == LineReader::Got::TooLong) continue;  // dropped like an unreadable line
      if (!valid_utf8(line) || line.empty()) continue;
      try {
        std::string console = "[Claude CLI stderr]: " + line + "\n";
        (void)norvu::platform::write_all(STDERR_FILENO, console);
        emit_chat_event(app, "chat:error", session_id, "error", one_key_object("stderr", line));
      } catch (...) {
        // This line is lost; the next may fare better.
      }
    }
  } catch (...) {
  }
}

}  // namespace norvu_app_lib
