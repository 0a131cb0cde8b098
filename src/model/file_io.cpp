#include "model/file_io.hpp"

#include <fcntl.h>
#include <signal.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include "common/os_error.hpp"

namespace norvu {

namespace {

// Closes the descriptor on every path out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

bool write_all(int fd, std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string temp_suffix() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rng() % 1000000007);
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The process id in a name made by temp_suffix: ".NAME.tmp-PID-N-R".
std::optional<pid_t> temp_owner(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return std::nullopt;
  std::size_t at = name.rfind(".tmp-");
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  std::string_view rest = name.substr(at + 5);
  std::size_t a = rest.find('-'), b = rest.rfind('-');
  if (a == std::string_view::npos || a == b) return std::nullopt;
  std::string_view pid = rest.substr(0, a), n = rest.substr(a + 1, b - a - 1), r = rest.substr(b + 1);
  if (!all_digits(pid) || !all_digits(n) || !all_digits(r) || pid.size() > 9) return std::nullopt;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

}  // namespace

// Reads the whole file behind `fd`; `grow(n)` must make room for n bytes
// (plus padding) keeping what was read, and returns the data pointer.
template <class Grow>
Result<std::size_t> read_all(int fd, Grow grow) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail(last_os_error());
  std::size_t cap = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 4096;
  std::size_t len = 0;
  char* data = grow(cap);
  for (;;) {
    ssize_t n = ::read(fd, data + len, cap - len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    if (n == 0) break;
    len += static_cast<std::size_t>(n);
    if (len == cap) data = grow(cap *= 2);  // the file grew, or its size was not known
  }
  return len;
}

Status read_file_into(const std::filesystem::path& path, ReadBuffer& buf) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return fail(last_os_error());
  std::size_t kept = 0;
  auto len = read_all(f.fd, [&](std::size_t need) {
    if (need + simdjson::SIMDJSON_PADDING > buf.cap_) {
      std::size_t cap = need + simdjson::SIMDJSON_PADDING;
      std::unique_ptr<char[]> bigger(new char[cap]);
      if (kept) std::memcpy(bigger.get(), buf.data_.get(), kept);
      buf.data_ = std::move(bigger);
      buf.cap_ = cap;
    }
    kept = need;
    return buf.data_.get();
  });
  if (!len) return fail(len.error());
  buf.len_ = *len;
  std::memset(buf.data_.get() + buf.len_, 0, simdjson::SIMDJSON_PADDING);
  return Ok();
}

void ReadBuffer::trim(std::size_t keep) {
  if (cap_ > keep) {
    data_.reset();
    cap_ = len_ = 0;
  }
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return fail(last_os_error());
  std::string buf;
  auto len = read_all(f.fd, [&](std::size_t need) {
    buf.resize(need + simdjson::SIMDJSON_PADDING);
    return buf.data();
  });
  if (!len) return fail(len.error());
  buf.resize(*len);  // capacity, and so the padding, stays
  if (!simdjson::validate_utf8(buf.data(), buf.size())) return fail("stream did not contain valid UTF-8");
  return buf;
}

Status replace_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path target = path;
  // A link is written through, as an in-place write would: the link stays.
  std::error_code ec;
  if (std::filesystem::is_symlink(target, ec)) {
    auto resolved = std::filesystem::canonical(target, ec);
    if (!ec) target = resolved;
  }
  const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();

  std::filesystem::path temp;
  Fd f;
  for (int attempt = 0; attempt < 16 && f.fd < 0; ++attempt) {
    temp = dir / ("." + target.filename().string() + temp_suffix());
    f.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (f.fd < 0 && errno != EEXIST) return fail(last_os_error());
  }
  if (f.fd < 0) return fail(last_os_error());

  auto abandon = [&](int err) {
    if (f.fd >= 0) ::close(f.release());
    ::unlink(temp.c_str());
    return fail(os_error(err));
  };
  // Private whatever the mask, and whatever an older version wrote.
  if (::fchmod(f.fd, 0600) != 0) return abandon(errno);
  if (!write_all(f.fd, text)) return abandon(errno);
  if (::fsync(f.fd) != 0) return abandon(errno);
  if (::close(f.release()) != 0) return abandon(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(errno);
  // Make the rename itself durable; the data is safe either way.
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);
  return Ok();
}

Status create_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec) return fail(os_error(ec.value()));
  if (::mkdir(dir.c_str(), 0700) == 0) return Ok();
  int err = errno;
  struct stat st{};
  if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok();
  return fail(os_error(err == EEXIST ? ENOTDIR : err));
}

void remove_stale_temporaries(const std::filesystem::path& dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    auto owner = temp_owner(it->path().filename().native());
    if (!owner || *owner == ::getpid()) continue;
    if (::kill(*owner, 0) == 0 || errno == EPERM) continue;  // its writer may still be at work
    if (it->is_regular_file(ec)) ::unlink(it->path().c_str());
  }
}

}  // namespace norvu
