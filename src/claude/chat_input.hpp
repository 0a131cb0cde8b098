// The tool's standard input. Commands run on the main thread and must never
// wait on a tool that does not read: what does not fit the pipe at once is
// finished by a writer thread of the session's own.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "app/app_handle.hpp"
#include "common/result.hpp"
#include "platform/process.hpp"

namespace norvu_app_lib {

class ChatInput : public std::enable_shared_from_this<ChatInput> {
 public:
  // `fd` is our end of the tool's input pipe; it is made non-blocking here.
  static std::shared_ptr<ChatInput> make(norvu::platform::UniqueFd fd, norvu::AppHandle& app, std::string session_id);
  ~ChatInput();

  // Writes what fits now and hands the rest to the writer. Fails (with
  // `failed_prefix` and the system's text) only when the write fails at once;
  // a later failure reaches the page as a chat:error of the session.
  norvu::Status write(std::string line, const char* failed_prefix);
  // No more lines: the pipe closes once what is queued has been written.
  void close();
  bool closed();
  // The run is cancelled: queued bytes are dropped, nothing more is reported.
  void cancel();

 private:
  ChatInput(norvu::platform::UniqueFd fd, norvu::AppHandle& app, std::string session_id);
  struct Chunk {
    std::string data;
    const char* failed_prefix;
  };
  void run();
  // Blocks (in poll) until `data` is written or the run is cancelled.
  norvu::Status write_waiting(std::string_view data, bool& cancelled);

  norvu::AppHandle& app_;
  const std::string session_id_;
  std::mutex mu_;
  norvu::platform::UniqueFd fd_;
  norvu::platform::UniqueFd stop_;  // eventfd: wakes the writer on cancel
  std::deque<Chunk> queue_;
  bool busy_ = false;  // the writer thread owns the pipe until it is done
  bool closing_ = false;
  bool cancelled_ = false;
};

}  // namespace norvu_app_lib
