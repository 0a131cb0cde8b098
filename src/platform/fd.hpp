// One owned file descriptor, opening one, and reading or writing all of it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace norvu::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);
  // Closes now, for a caller that must know whether the close failed
  // (errno holds why).
  bool close();

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC added, retried while a signal interrupts it.
int open_cloexec(const std::string& path, int flags, mode_t mode = 0);

// "<path> is not a regular file": the refusal of a FIFO, a device or a socket.
std::string not_regular_file(const std::string& path);

// Opens without blocking (a FIFO with no writer would hold the caller for
// good) and refuses anything but a regular file before a byte moves: a
// folder with the system's EISDIR message, the rest with not_regular_file.
// The descriptor, blocking again, is the caller's to close; `out` gets its
// facts when given.
Result<int> open_regular(const std::string& path, int flags, mode_t mode = 0, struct stat* out = nullptr);
// The same check for a descriptor the caller opened with O_NONBLOCK in its
// own way; `path` is for the message.
Status require_regular(int fd, const std::string& path, struct stat* out = nullptr);

// Appends what is left to read behind `fd` to `out`, straight into the
// string once it has room (reserve the expected size first). Stops early,
// without failing, once `out` is longer than `limit`.
Status read_to_end(int fd, std::string& out, std::size_t limit = static_cast<std::size_t>(-1));

// Writes all of `data`, looping over partial writes and EINTR.
// Fails with the os_error text of the first real failure.
Status write_all(int fd, std::string_view data);

}  // namespace norvu::platform
