/*
 * Replaces a file's contents by writing a hidden sibling in the same folder and renaming it over
 * the target, so readers see either the old text or the new, never a mix. replace_file resolves
 * links when asked, checks what is already at the target, can first clear temporaries left by dead
 * writers, creates the sibling, copies permissions, then writes, flushes and renames. Each
 * temporary's name carries the writing process's id, which stale_temporary later probes with kill
 * to tell a dead writer's leftover from a write still running. write_in_place is the fallback when
 * no sibling can be made.
 */
#include "platform/replace_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string_view>

#include "common/os_error.hpp"
#include "common/path_text.hpp"
#include "platform/dir_reader.hpp"
#include "platform/fd.hpp"

namespace norvu::platform {

namespace {

// Follows a chain of symbolic links to the path that finally gets written;
// a dangling link leads to the file it would create.
Result<std::string> resolve_links(const std::string& path) {
  std::string cur = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    // A path that cannot be lstat'ed (nothing there yet) or is not a link ends the walk and is
    // returned as is; this is how a dangling link yields the file it would create.
    if (::lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
    // Forty hops without reaching a non-link counts as a loop and gives the same ELOOP the system
    // would report.
    if (hops == 40) return fail(os_error(ELOOP));
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(cur.c_str(), target.data(), target.size());
    if (n < 0) return fail(last_os_error());
    // readlink adds no terminator, so the buffer is cut to the byte count it returned.
    target.resize(static_cast<std::size_t>(n));
    // A relative target is taken against the folder of the link that holds it.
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
  // A close failure is reported only when the write succeeded, so the first error is the one
  // returned.
  if (!fd.close() && written) return fail(last_os_error());
  return written;
}

const char kTempMark[] = ".norvu-tmp-";

// The process id lets cleanup test whether the writer still lives, and the counter keeps names
// apart between threads of one process. O_EXCL in replace_file catches any name that still exists.
std::string temp_name(const std::string& dir, const std::string& base) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return path_join(dir, "." + base + kTempMark + std::to_string(::getpid()) + "-" +
                            std::to_string(counter.fetch_add(1)) + "-" + std::to_string(rng() % 1000000007));
}

// An empty view is refused, so each dash-separated field of a name must hold at least one digit.
bool all_of(std::string_view s, std::string_view chars) {
  return !s.empty() && s.find_first_not_of(chars) == std::string_view::npos;
}

// Whether `name` is a temporary of ours for the file `base` (for any file
// when `base` is empty) that no running write owns. Earlier versions named
// them ".NAME.tmp-PID-N-R" and ".NAME.norvu-XXXXXXXX" (hex, no process id:
// those writes ran one at a time, so one left behind is always stale).
bool stale_temporary(std::string_view name, std::string_view base) {
  // Example: ".a.json.norvu-tmp-123-0-45" with base "a.json" passes the base test with at = 7,
  // leaving rest = ".norvu-tmp-123-0-45".
  if (name.size() < 2 || name[0] != '.') return false;
  std::size_t at;
  if (!base.empty()) {
    if (!name.substr(1).starts_with(base) || name.size() < base.size() + 2 || name[base.size() + 1] != '.')
      return false;
    at = base.size() + 1;
  } else if ((at = name.rfind(kTempMark)) == std::string_view::npos || at == 0) {
    if ((at = name.rfind(".tmp-")) == std::string_view::npos || at == 0) {
      at = name.rfind(".norvu-");
      if (at == std::string_view::npos || at == 0) return false;
    }
  }
  std::string_view rest = name.substr(at);
  // This form is ".norvu-" plus exactly eight hex digits, 15 characters in all; a ".norvu-tmp-"
  // name fails the hex test on 't' and goes on below.
  if (rest.starts_with(".norvu-") && rest.size() == 15 && all_of(rest.substr(7), "0123456789abcdef")) return true;
  if (rest.starts_with(kTempMark))
    rest.remove_prefix(sizeof kTempMark - 1);
  else if (rest.starts_with(".tmp-"))
    rest.remove_prefix(5);
  else
    return false;
  // Split at the first and last dash into process id, counter and random part; a single dash gives
  // a == b and is refused.
  std::size_t a = rest.find('-'), b = rest.rfind('-');
  if (a == std::string_view::npos || a == b) return false;
  std::string_view pid = rest.substr(0, a);
  // At most nine digits keeps the value inside pid_t before stol converts it.
  if (!all_of(pid, "0123456789") || pid.size() > 9 || !all_of(rest.substr(a + 1, b - a - 1), "0123456789") ||
      !all_of(rest.substr(b + 1), "0123456789"))
    return false;
  const pid_t owner = static_cast<pid_t>(std::stol(std::string(pid)));
  // Our own process may still have this write in progress on another thread.
  if (owner == ::getpid()) return false;
  // Signal 0 only probes. EPERM means the process exists under another user, so only other
  // failures count as the process being gone.
  return ::kill(owner, 0) != 0 && errno != EPERM;  // else its writer may still be at work
}

void remove_stale(const std::string& dir, std::string_view base) {
  DirReader listing(AT_FDCWD, dir.c_str());
  DirReader::Entry e;
  while (listing.next(e)) {
    if (!stale_temporary(e.name, base)) continue;
    struct stat st;
    // Only regular files are unlinked. They are checked without following links and relative to
    // the listing's own descriptor, and unlink failures are ignored.
    if (::fstatat(listing.fd(), e.name.data(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      (void)::unlinkat(listing.fd(), e.name.data(), 0);
  }
}

}  // namespace

Status replace_file(const std::string& path, std::string_view text, const ReplaceOptions& options) {
  // c_str would cut the path at a NUL and name a different file.
  if (path.find('\0') != std::string::npos) return fail(kNulInPath);
  std::string target = path;
  if (options.follow_links) {
    auto resolved = resolve_links(path);
    if (!resolved) return Err{resolved.error()};
    target = std::move(*resolved);
  }

  auto base = path_file_name(target);
  // A trailing slash or a missing file name leaves nothing to name a sibling after.
  if (!base || target.back() == '/') {
    if (options.in_place_fallback) return write_in_place(target, text);
    return fail(os_error(EISDIR));
  }
  struct stat old;
  // With links followed the target is already resolved, so stat sees the same file; otherwise
  // lstat lets a link itself be replaced.
  const bool existed = (options.follow_links ? ::stat(target.c_str(), &old) : ::lstat(target.c_str(), &old)) == 0;
  if (existed && S_ISDIR(old.st_mode)) return fail(os_error(EISDIR));
  if (existed && !S_ISREG(old.st_mode) && options.regular_only) return fail(not_regular_file(path));
  std::string dir = path_parent(target).value_or("");
  // A bare file name lives in the current folder.
  if (dir.empty()) dir = ".";

  if (options.remove_stale) remove_stale(dir, *base);

  std::string temp;
  UniqueFd fd;
  // Up to 16 fresh names are tried. O_EXCL refuses an existing one; only EEXIST retries, and any
  // other error stops at once.
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    temp = temp_name(dir, *base);
    fd.reset(open_cloexec(temp, O_WRONLY | O_CREAT | O_EXCL, options.mode.value_or(0666)));
    if (!fd && errno != EEXIST) break;
  }
  if (!fd) {
    // A folder we may not add to but a file we may change.
    if (options.in_place_fallback && (errno == EACCES || errno == EPERM)) return write_in_place(target, text);
    return fail(last_os_error());
  }

  // Every failure after creation goes through here: the descriptor is closed before the temporary
  // is unlinked, so the old file is untouched and no temporary remains.
  auto abandon = [&](std::string message) {
    fd.reset();
    ::unlink(temp.c_str());
    return fail(std::move(message));
  };
  if (options.mode) {
    // Whatever the mask took away.
    if (::fchmod(fd.get(), *options.mode) != 0) return abandon(last_os_error());
  } else if (options.keep_mode && existed && S_ISREG(old.st_mode)) {
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) { /* not ours to give away */
    }
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return abandon(last_os_error());
  }
  if (Status s = write_all(fd.get(), text); !s) return abandon(s.error());
  if (options.sync != Sync::kNone && ::fsync(fd.get()) != 0) return abandon(last_os_error());
  // Close is checked because some write errors surface only at close.
  if (!fd.close()) return abandon(last_os_error());
  if (options.before_rename) options.before_rename();
  // The temporary is in the target's folder, so rename replaces the old file in one step.
  if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(last_os_error());
  if (options.sync == Sync::kFileAndFolder) {
    // Makes the rename itself durable; the text is safe either way.
    UniqueFd d(open_cloexec(dir, O_RDONLY | O_DIRECTORY));
    // A failure to open or flush the folder is not reported.
    if (d) ::fsync(d.get());
  }
  return Ok();
}

// An empty base makes stale_temporary accept temporaries of any file.
void remove_stale_temporaries(const std::string& dir) { remove_stale(dir, ""); }

}  // namespace norvu::platform
