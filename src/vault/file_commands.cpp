// The file commands of the bridge: read, write, create, delete, rename, copy, facts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "app/commands.hpp"
#include "common/os_error.hpp"
#include "vault/base64.hpp"
#include "vault/fs_util.hpp"

namespace norvu_app_lib {

using norvu::Err;
using norvu::fail;
using norvu::Ok;
using norvu::os_error;
using norvu::vault::kNulInPath;

namespace {

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

bool exists_following(const std::string& path) {
  struct stat st;
  return !has_nul(path) && ::stat(path.c_str(), &st) == 0;
}

// A dangling link still names something that can be removed.
bool exists_itself(const std::string& path) {
  struct stat st;
  return !has_nul(path) && ::lstat(path.c_str(), &st) == 0;
}

int open_cloexec(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

std::string not_regular(const std::string& path) { return path + " is not a regular file"; }

// Opens without blocking (a FIFO with no writer would hold the main thread
// for good) and refuses anything but a regular file before a byte moves:
// devices never end, FIFOs wait on strangers.
Result<int> open_regular(const std::string& path, int flags, mode_t mode = 0, struct stat* out = nullptr) {
  int fd = open_cloexec(path, flags | O_NONBLOCK, mode);
  if (fd < 0) return fail(norvu::last_os_error());
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(os_error(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? os_error(EISDIR) : not_regular(path));
  }
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (out) *out = st;
  return fd;
}

Result<std::string> read_whole(const std::string& path) {
  if (has_nul(path)) return fail(kNulInPath);
  struct stat st;
  auto opened = open_regular(path, O_RDONLY, 0, &st);
  if (!opened) return fail(opened.error());
  int fd = *opened;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > norvu::vault::kMaxOpenBytes) {
    ::close(fd);
    return fail(norvu::vault::too_large_to_open(path, size));
  }
  std::string data;
  if (st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    // Straight into the string once it has room for the whole file.
    std::size_t room = data.capacity() - data.size();
    if (room >= sizeof buf) {
      std::size_t old = data.size();
      data.resize(data.capacity());
      ssize_t n = ::read(fd, data.data() + old, room);
      if (n < 0) {
        data.resize(old);
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        return fail(os_error(err));
      }
      data.resize(old + static_cast<std::size_t>(n));
      if (n == 0) break;
      continue;
    }
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(os_error(err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > norvu::vault::kMaxOpenBytes) {  // it grew while we read
      ::close(fd);
      return fail(norvu::vault::too_large_to_open(path, data.size()));
    }
  }
  ::close(fd);
  return data;
}

// Follows a chain of symbolic links to the path that finally gets written.
Result<std::string> resolve_links(const std::string& path) {
  std::string cur = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
    if (hops == 40) return fail(os_error(ELOOP));
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(cur.c_str(), target.data(), target.size());
    if (n < 0) return fail(norvu::last_os_error());
    target.resize(static_cast<std::size_t>(n));
    if (!target.empty() && target[0] == '/')
      cur = target;
    else
      cur = norvu::vault::path_join(norvu::vault::path_parent(cur).value_or(""), target);
  }
}

Status write_in_place(const std::string& path, const std::string& content) {
  auto opened = open_regular(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!opened) return fail(opened.error());
  int fd = *opened;
  int err = write_all(fd, content.data(), content.size());
  if (::close(fd) != 0 && !err) err = errno;
  if (err) return fail(os_error(err));
  return Ok();
}

std::string temp_name(const std::string& dir, const std::string& base) {
  static std::atomic<unsigned> counter{0};
  auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  unsigned n = counter.fetch_add(1) ^ static_cast<unsigned>(tick) ^ (static_cast<unsigned>(::getpid()) << 16);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", n);
  return norvu::vault::path_join(dir, "." + base + ".norvu-" + suffix);
}

// A save killed between creating its temporary and renaming it leaves
// ".NAME.norvu-XXXXXXXX" behind; the next write of NAME removes it. Commands
// run one at a time, so none of these belongs to a write still going on.
void remove_stale_temporaries(const std::string& dir, const std::string& base) {
  const std::string prefix = "." + base + ".norvu-";
  norvu::vault::DirReader listing(AT_FDCWD, dir.c_str(), true);
  if (!listing.ok()) return;
  norvu::vault::DirReader::Entry e;
  while (listing.next(e)) {
    std::string_view name = e.name;
    if (name.size() != prefix.size() + 8 || !name.starts_with(prefix)) continue;
    if (name.substr(prefix.size()).find_first_not_of("0123456789abcdef") != std::string_view::npos) continue;
    struct stat st;
    if (::fstatat(listing.fd(), e.name.data(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      (void)::unlinkat(listing.fd(), e.name.data(), 0);
  }
}

// Writes a sibling file, flushes it and renames it over the target, so a
// crash or a full disk never leaves the note cut short. Links are written
// through and the target's permission bits are kept.
Status write_replacing(const std::string& path, const std::string& content) {
  if (has_nul(path)) return fail(kNulInPath);
  auto resolved = resolve_links(path);
  if (!resolved) return Err{resolved.error()};
  const std::string& target = *resolved;

  auto base = norvu::vault::path_file_name(target);
  if (!base || target.back() == '/') return write_in_place(target, content);
  struct stat st;
  bool existed = ::stat(target.c_str(), &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) return fail(os_error(EISDIR));
  if (existed && !S_ISREG(st.st_mode)) return fail(not_regular(path));  // a FIFO or a device
  std::string dir = norvu::vault::path_parent(target).value_or("");
  if (dir.empty()) dir = ".";
  remove_stale_temporaries(dir, *base);

  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = temp_name(dir, *base);
    fd = open_cloexec(tmp, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    // A folder we may not add to but a file we may change: write it in place.
    if (errno == EACCES || errno == EPERM) return write_in_place(target, content);
    return fail(norvu::last_os_error());
  }
  if (existed) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) { /* not ours to give away */ }
    (void)::fchmod(fd, st.st_mode & 07777);
  }
  int err = write_all(fd, content.data(), content.size());
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    return fail(os_error(err));
  }
  return Ok();
}

Status ensure_parent(const std::string& path, bool always) {
  auto parent = norvu::vault::path_parent(path);
  if (!parent) return Ok();
  if (!always && exists_following(*parent)) return Ok();
  return norvu::vault::create_dir_all(*parent);
}

int copy_bytes(int in, int out) {
  bool fallback = false;
  for (;;) {
    if (!fallback) {
      ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM) return errno;
      fallback = true;
    }
    char buf[128 * 1024];
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (int err = write_all(out, buf, static_cast<std::size_t>(n))) return err;
  }
}

}  // namespace

Result<std::string> read_file(const std::string& path) {
  auto data = read_whole(path);
  if (!data) return fail("Failed to read file: " + data.error());
  if (simdjson::validate_utf8(data->data(), data->size()) == false)
    return fail("Failed to read file: stream did not contain valid UTF-8");
  return std::move(*data);
}

Result<std::string> read_file_base64(const std::string& path) {
  if (has_nul(path)) return fail(std::string("Failed to read file: ") + kNulInPath);
  struct stat st;
  auto opened = open_regular(path, O_RDONLY, 0, &st);
  if (!opened) return fail("Failed to read file: " + opened.error());
  int fd = *opened;
  if (static_cast<std::uint64_t>(st.st_size) > norvu::vault::kMaxOpenBytes) {
    ::close(fd);
    return fail("Failed to read file: " + norvu::vault::too_large_to_open(path, static_cast<std::uint64_t>(st.st_size)));
  }
  auto encoded = norvu::vault::base64_encode_fd(fd);
  ::close(fd);
  if (!encoded) return fail("Failed to read file: " + encoded.error());
  return std::move(*encoded);
}

Status write_file(const std::string& path, const std::string& content) {
  if (auto st = ensure_parent(path, false); !st) return fail("Failed to create directory: " + st.error());
  if (auto st = write_replacing(path, content); !st) return fail("Failed to write file: " + st.error());
  return Ok();
}

Status create_file(const std::string& path, const std::optional<std::string>& content) {
  if (exists_following(path)) return fail("File already exists");
  if (auto st = ensure_parent(path, true); !st) return fail("Failed to create directory: " + st.error());
  static const std::string empty;
  if (auto st = write_replacing(path, content ? *content : empty); !st)
    return fail("Failed to create file: " + st.error());
  return Ok();
}

Status create_directory(const std::string& path) {
  if (auto st = norvu::vault::create_dir_all(path); !st) return fail("Failed to create directory: " + st.error());
  return Ok();
}

Status delete_file(const std::string& path) {
  if (!exists_itself(path)) return fail("File does not exist");
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (auto r = norvu::vault::remove_tree(path); !r) return fail("Failed to delete directory: " + r.error());
    return Ok();
  }
  if (::unlink(path.c_str()) != 0) return fail("Failed to delete file: " + norvu::last_os_error());
  return Ok();
}

Status delete_directory(const std::string& path) {
  if (!exists_itself(path)) return Ok();
  if (auto r = norvu::vault::remove_tree(path); !r) return fail("Failed to delete directory: " + r.error());
  return Ok();
}

Status rename_file(const std::string& old_path, const std::string& new_path) {
  if (has_nul(old_path) || has_nul(new_path)) return fail(std::string("Failed to rename: ") + kNulInPath);
  if (::rename(old_path.c_str(), new_path.c_str()) != 0) return fail("Failed to rename: " + norvu::last_os_error());
  return Ok();
}

Status copy_file_to_vault(const std::string& src, const std::string& dest) {
  if (auto st = ensure_parent(dest, false); !st) return fail("Failed to create directory: " + st.error());
  const std::string opening = "Failed to copy file: ";
  if (has_nul(src) || has_nul(dest)) return fail(opening + kNulInPath);
  // Not blocking: a FIFO as the source would wait for a writer.
  int in = open_cloexec(src, O_RDONLY | O_NONBLOCK);
  if (in < 0) return fail(opening + norvu::last_os_error());
  struct stat sst;
  if (::fstat(in, &sst) != 0) {
    int err = errno;
    ::close(in);
    return fail(opening + os_error(err));
  }
  if (!S_ISREG(sst.st_mode)) {
    ::close(in);
    return fail(opening + "the source path is neither a regular file nor a symlink to a regular file");
  }
  // Opening the destination would truncate the very file we are reading.
  struct stat dst;
  if (::stat(dest.c_str(), &dst) == 0 && dst.st_dev == sst.st_dev && dst.st_ino == sst.st_ino) {
    ::close(in);
    return fail(opening + "source and destination are the same file");
  }
  if (::stat(dest.c_str(), &dst) == 0 && !S_ISREG(dst.st_mode) && !S_ISDIR(dst.st_mode)) {
    ::close(in);
    return fail(opening + not_regular(dest));
  }
  (void)::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
  mode_t perm = sst.st_mode & 07777;
  auto opened = open_regular(dest, O_WRONLY | O_CREAT | O_TRUNC, perm);
  if (!opened) {
    ::close(in);
    return fail(opening + opened.error());
  }
  int out = *opened;
  int err = ::fchmod(out, perm) != 0 ? errno : 0;
  if (!err) err = copy_bytes(in, out);
  if (::close(out) != 0 && !err) err = errno;
  ::close(in);
  if (err) return fail(opening + os_error(err));
  return Ok();
}

Result<norvu::FileInfo> get_file_info(const std::string& path) {
  if (!exists_following(path)) return fail("File does not exist");
  auto st = norvu::vault::stat_path(path);
  if (!st) return fail("Failed to get metadata: " + st.error());
  norvu::FileInfo info;
  info.path = path;
  info.name = norvu::vault::utf8_lossy(norvu::vault::path_file_name(path).value_or(""));
  info.is_dir = S_ISDIR(st->st_mode);
  info.size = static_cast<std::uint64_t>(st->st_size);
  info.modified = st->st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st->st_mtim.tv_sec) : 0;
  return info;
}

}  // namespace norvu_app_lib
