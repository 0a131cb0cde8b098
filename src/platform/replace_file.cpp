#include "platform/replace_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

#include "common/os_error.hpp"
#include "common/path_text.hpp"
#include "platform/fd.hpp"

namespace norvu::platform {

namespace {

// Follows a chain of symbolic links to the path that finally gets written;
// a dangling link leads to the file it would create.
Result<std::string> resolve_links(const std::string& path) {
  std::string cur = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
    if (hops == 40) return fail(os_error(ELOOP));
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(cur.c_str(), target.data(), target.size());
    if (n < 0) return fail(last_os_error());
    target.resize(static_cast<std::size_t>(n));
    if (!target.empty() && target[0] == '/')
      cur = target;
    else
      cur = path_join(path_parent(cur).value_or(""), target);
  }
}

Status write_in_place(const std::string& path, std::string_view text) {
  auto opened = open_regular(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!opened) return Err{opened.error()};
  UniqueFd fd(*opened);
  Status written = write_all(fd.get(), text);
  if (!fd.close() && written) return fail(last_os_error());
  return written;
}

std::string temp_name(const std::string& dir, const std::string& base) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return path_join(dir, "." + base + ".norvu-tmp-" + std::to_string(::getpid()) + "-" +
                            std::to_string(counter.fetch_add(1)) + "-" + std::to_string(rng() % 1000000007));
}

}  // namespace

Status replace_file(const std::string& path, std::string_view text, const ReplaceOptions& options) {
  if (path.find('\0') != std::string::npos) return fail(kNulInPath);
  std::string target = path;
  if (options.follow_links) {
    auto resolved = resolve_links(path);
    if (!resolved) return Err{resolved.error()};
    target = std::move(*resolved);
  }

  auto base = path_file_name(target);
  if (!base || target.back() == '/') {
    if (options.in_place_fallback) return write_in_place(target, text);
    return fail(os_error(EISDIR));
  }
  struct stat old;
  const bool existed = (options.follow_links ? ::stat(target.c_str(), &old) : ::lstat(target.c_str(), &old)) == 0;
  if (existed && S_ISDIR(old.st_mode)) return fail(os_error(EISDIR));
  if (existed && !S_ISREG(old.st_mode) && options.regular_only) return fail(not_regular_file(path));
  std::string dir = path_parent(target).value_or("");
  if (dir.empty()) dir = ".";

  std::string temp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    temp = temp_name(dir, *base);
    fd.reset(open_cloexec(temp, O_WRONLY | O_CREAT | O_EXCL, 0666));
    if (!fd && errno != EEXIST) break;
  }
  if (!fd) {
    // A folder we may not add to but a file we may change.
    if (options.in_place_fallback && (errno == EACCES || errno == EPERM)) return write_in_place(target, text);
    return fail(last_os_error());
  }

  auto abandon = [&](std::string message) {
    fd.reset();
    ::unlink(temp.c_str());
    return fail(std::move(message));
  };
  if (options.keep_mode && existed && S_ISREG(old.st_mode)) {
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) { /* not ours to give away */ }
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return abandon(last_os_error());
  }
  if (Status s = write_all(fd.get(), text); !s) return abandon(s.error());
  if (options.sync != Sync::kNone && ::fsync(fd.get()) != 0) return abandon(last_os_error());
  if (!fd.close()) return abandon(last_os_error());
  if (options.before_rename) options.before_rename();
  if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(last_os_error());
  if (options.sync == Sync::kFileAndFolder) {
    // Makes the rename itself durable; the text is safe either way.
    UniqueFd d(open_cloexec(dir, O_RDONLY | O_DIRECTORY));
    if (d) ::fsync(d.get());
  }
  return Ok();
}

}  // namespace norvu::platform
