/*
 * Thin wrappers over POSIX descriptor calls. UniqueFd closes the descriptor it owns on reset, on
 * move-assignment and on destruction. open_regular opens without blocking, then hands the
 * descriptor to require_regular, which refuses anything but a regular file and turns blocking back
 * on. read_to_end and write_all loop over short transfers and EINTR.
 */
#include "platform/fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.hpp"

namespace norvu::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  // Takes o's descriptor, closing the one held before.
  if (this != &o) reset(o.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// Releases first, so this object owns nothing afterwards, whatever ::close returns.
bool UniqueFd::close() { return ::close(release()) == 0; }

int open_cloexec(const std::string& path, int flags, mode_t mode) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

std::string not_regular_file(const std::string& path) { return path + " is not a regular file"; }

Result<int> open_regular(const std::string& path, int flags, mode_t mode, struct stat* out) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; require_regular clears the flag
  // again once the file is known to be regular.
  UniqueFd fd(open_cloexec(path, flags | O_NONBLOCK, mode));
  if (!fd) return fail(last_os_error());
  if (Status st = require_regular(fd.get(), path, out); !st) return Err{st.error()};
  return fd.release();
}

Status require_regular(int fd, const std::string& path, struct stat* out) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(last_os_error());
  if (!S_ISREG(st.st_mode)) return fail(S_ISDIR(st.st_mode) ? os_error(EISDIR) : not_regular_file(path));
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (out) *out = st;
  return Ok();
}

Status read_to_end(int fd, std::string& out, std::size_t limit) {
  char buf[64 * 1024];
  for (;;) {
    // With at least 64 KiB spare (say reserve(1 MiB) on an empty string), reads go straight into
    // the string: it is grown to its capacity, then cut back to the bytes actually read.
    std::size_t room = out.capacity() - out.size();
    if (room >= sizeof buf) {
      std::size_t old = out.size();
      out.resize(out.capacity());
      ssize_t n = ::read(fd, out.data() + old, room);
      out.resize(n > 0 ? old + static_cast<std::size_t>(n) : old);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(last_os_error());
      // The limit is checked only after a read, so out can pass limit by up to one read's worth.
      if (n == 0 || out.size() > limit) return Ok();
      continue;
    }
    // Too little spare room: read into the stack buffer and append, which may grow the string's
    // capacity for the next round.
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(last_os_error());
    if (n == 0) return Ok();
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) return Ok();
  }
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    // A short write leaves the rest of data for the next pass.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Ok();
}

}  // namespace norvu::platform
