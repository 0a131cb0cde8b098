/*
 * Writes lines to the tool's input pipe without ever blocking the caller. write sends what the
 * non-blocking pipe takes at once, queues the rest, and starts one detached writer thread that
 * drains the queue with poll. All state is guarded by mu_. While busy_ is set, the writer owns
 * fd_: close and cancel then only set flags, and the writer closes the pipe when it exits. cancel
 * wakes a writer blocked in poll through the eventfd stop_.
 */
#include "claude/chat_input.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "claude/chat_lines.hpp"
#include "claude/chat_readers.hpp"
#include "common/os_error.hpp"

namespace norvu_app_lib {

using norvu::fail;
using norvu::Ok;

ChatInput::ChatInput(norvu::platform::UniqueFd fd, norvu::AppHandle& app, std::string session_id)
    : app_(app), session_id_(std::move(session_id)), fd_(std::move(fd)) {}

ChatInput::~ChatInput() = default;

std::shared_ptr<ChatInput> ChatInput::make(norvu::platform::UniqueFd fd, norvu::AppHandle& app,
                                           std::string session_id) {
  // With O_NONBLOCK, a full pipe returns EAGAIN instead of stalling the main thread.
  if (fd) (void)::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
  std::shared_ptr<ChatInput> in(new ChatInput(std::move(fd), app, std::move(session_id)));
  // If eventfd fails, stop_ stays empty and poll watches only the pipe.
  in->stop_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  return in;
}

norvu::Status ChatInput::write(std::string line, const char* failed_prefix) {
  std::lock_guard lock(mu_);
  // While the writer runs, new lines queue behind its bytes, so their order on the pipe is kept.
  if (busy_) {
    queue_.push_back({std::move(line), failed_prefix});
    return Ok();
  }
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(fd_.get(), rest.data(), rest.size());
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    return fail(failed_prefix + norvu::last_os_error());
  }
  if (rest.empty()) return Ok();
  // For example, if the pipe takes 40 of 100 bytes, the other 60 are queued here.
  queue_.push_back({std::string(rest), failed_prefix});
  busy_ = true;
  try {
    // The thread holds a shared_ptr, so the object outlives its other owners until run returns.
    std::thread([self = shared_from_this()] { self->run(); }).detach();
  } catch (...) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
  return Ok();
}

void ChatInput::close() {
  std::lock_guard lock(mu_);
  closing_ = true;
  if (!busy_) fd_.reset();
}

bool ChatInput::closed() {
  std::lock_guard lock(mu_);
  return closing_ || cancelled_;
}

void ChatInput::cancel() {
  std::lock_guard lock(mu_);
  cancelled_ = true;
  queue_.clear();
  if (!busy_) {
    fd_.reset();
    return;
  }
  // Makes stop_ readable, which ends the writer's poll.
  std::uint64_t one = 1;
  (void)!::write(stop_.get(), &one, sizeof one);
}

norvu::Status ChatInput::write_waiting(std::string_view data, bool& cancelled) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_.get(), data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return fail(norvu::last_os_error());
    pollfd fds[2] = {{fd_.get(), POLLOUT, 0}, {stop_.get(), POLLIN, 0}};
    // No timeout, so only pipe space or a cancel wakes it; EINTR retries the write.
    if (::poll(fds, stop_ ? 2 : 1, -1) < 0 && errno != EINTR) return fail(norvu::last_os_error());
    if (fds[1].revents) {
      cancelled = true;
      return Ok();
    }
  }
  return Ok();
}

void ChatInput::run() {
  for (;;) {
    std::deque<Chunk> work;
    {
      std::lock_guard lock(mu_);
      // Checked under the lock, so a later write sees busy_ false and starts a new writer.
      if (cancelled_ || queue_.empty()) {
        busy_ = false;
        if (cancelled_ || closing_) fd_.reset();
        return;
      }
      // The batch is written without the lock, so write can keep queueing meanwhile.
      work.swap(queue_);
    }
    for (const Chunk& c : work) {
      bool cancelled = false;
      norvu::Status s = write_waiting(c.data, cancelled);
      if (s && !cancelled) continue;
      std::string error;
      {
        std::lock_guard lock(mu_);
        // On failure or cancel, the rest of the batch and the queue are dropped.
        queue_.clear();
        busy_ = false;
        if (cancelled_ || closing_) fd_.reset();
        // Nothing is reported after a cancel; the event is emitted outside the lock.
        if (!s && !cancelled_) error = c.failed_prefix + s.error();
      }
      if (!error.empty()) {
        try {
          emit_chat_event(app_, "chat:error", session_id_, "error", one_key_object("error", error));
        } catch (...) {
        }
      }
      return;
    }
  }
}

}  // namespace norvu_app_lib
