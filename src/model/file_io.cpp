/*
 * Reads whole files into growable buffers and creates private folders. read_all runs the read loop
 * and asks a grow callback for room. read_file_into grows a reusable ReadBuffer, and
 * read_text_file grows a std::string. Both leave simdjson's padding after the bytes, so the text
 * can be parsed in place.
 */
#include "model/file_io.hpp"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/os_error.hpp"
#include "platform/fd.hpp"

namespace norvu {

// Reads the whole file behind `fd`; `grow(n)` must make room for n bytes
// (plus padding) keeping what was read, and returns the data pointer.
template <class Grow>
Result<std::size_t> read_all(int fd, Grow grow) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(last_os_error());
  // The file's size is the first guess; size 0 (an empty file, or one with no known size) starts
  // at 4096.
  std::size_t cap = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 4096;
  std::size_t len = 0;
  char* data = grow(cap);
  for (;;) {
    ssize_t n = ::read(fd, data + len, cap - len);
    if (n < 0) {
      // Interrupted reads are tried again.
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    if (n == 0) break;
    len += static_cast<std::size_t>(n);
    // Reading ends only when read returns 0. A full buffer is doubled and read again: a 10-byte
    // file fills cap 10, grows to 20, and then gets 0.
    if (len == cap) data = grow(cap *= 2);  // the file grew, or its size was not known
  }
  return len;
}

Status read_file_into(const std::filesystem::path& path, ReadBuffer& buf) {
  platform::UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!f) return fail(last_os_error());
  std::size_t kept = 0;
  auto len = read_all(f.get(), [&](std::size_t need) {
    // Memory is reallocated only when the capacity is too small, and the kept bytes already read
    // are copied over.
    if (need + simdjson::SIMDJSON_PADDING > buf.cap_) {
      std::size_t cap = need + simdjson::SIMDJSON_PADDING;
      std::unique_ptr<char[]> bigger(new char[cap]);
      if (kept) std::memcpy(bigger.get(), buf.data_.get(), kept);
      buf.data_ = std::move(bigger);
      buf.cap_ = cap;
    }
    // grow is called only when len == cap, so the last need equals the bytes read; the first call
    // has kept 0 and copies nothing.
    kept = need;
    return buf.data_.get();
  });
  if (!len) return fail(len.error());
  buf.len_ = *len;
  // Only the padding is zeroed, not the unused capacity.
  std::memset(buf.data_.get() + buf.len_, 0, simdjson::SIMDJSON_PADDING);
  return Ok();
}

void ReadBuffer::trim(std::size_t keep) {
  if (cap_ > keep) {
    // The memory is dropped entirely, and the next read allocates it afresh.
    data_.reset();
    cap_ = len_ = 0;
  }
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  platform::UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!f) return fail(last_os_error());
  std::string buf;
  auto len = read_all(f.get(), [&](std::size_t need) {
    buf.resize(need + simdjson::SIMDJSON_PADDING);
    return buf.data();
  });
  if (!len) return fail(len.error());
  // Shrinking the size keeps the capacity, so the padding bytes stay allocated after the text.
  buf.resize(*len);  // capacity, and so the padding, stays
  if (!simdjson::validate_utf8(buf.data(), buf.size())) return fail("stream did not contain valid UTF-8");
  return buf;
}

Status create_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec) return fail(os_error(ec.value()));
  if (::mkdir(dir.c_str(), 0700) == 0) return Ok();
  int err = errno;
  struct stat st {};
  // EEXIST on a folder counts as success, and that folder's mode is left as it is; on anything
  // else it is reported as ENOTDIR.
  if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok();
  return fail(os_error(err == EEXIST ? ENOTDIR : err));
}

}  // namespace norvu
