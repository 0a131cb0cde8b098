// The file commands of the bridge: read, write, create, delete, rename, copy, facts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include <cerrno>
#include <cstring>

#include "app/commands.hpp"
#include "common/os_error.hpp"
#include "platform/fd.hpp"
#include "platform/replace_file.hpp"
#include "vault/base64.hpp"
#include "vault/fs_util.hpp"

namespace norvu_app_lib {

using norvu::Err;
using norvu::fail;
using norvu::Ok;
using norvu::platform::open_cloexec;
using norvu::platform::open_regular;
using norvu::platform::UniqueFd;
using norvu::vault::kNulInPath;

namespace {

// A path with an embedded NUL would be cut short by c_str(), so every check here refuses it first.
bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

// Follows links, so a dangling link counts as absent.
bool exists_following(const std::string& path) {
  struct stat st;
  return !has_nul(path) && ::stat(path.c_str(), &st) == 0;
}

// A dangling link still names something that can be removed.
bool exists_itself(const std::string& path) {
  struct stat st;
  return !has_nul(path) && ::lstat(path.c_str(), &st) == 0;
}

// The bytes behind `fd`, a regular file (`st` its facts) that `path` names in the messages.
Result<std::string> read_whole(int fd, const struct stat& st, const std::string& path) {
  // The size fstat reported at open time, checked before any byte is read so a file over the limit
  // costs no memory.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > norvu::vault::kMaxOpenBytes) return fail(norvu::vault::too_large_to_open(path, size));
  std::string data;
  // A reported size of 0 reserves nothing but the file is still read to its end.
  if (st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  if (Status read = norvu::platform::read_to_end(fd, data, norvu::vault::kMaxOpenBytes); !read)
    return Err{read.error()};
  if (data.size() > norvu::vault::kMaxOpenBytes)  // it grew while we read
    return fail(norvu::vault::too_large_to_open(path, data.size()));
  return data;
}

// The note is written through a sibling file renamed over it, so a crash or
// a full disk never leaves it cut short; links are written through, the old
// permission bits kept, a FIFO or a device refused, and what a killed write
// of the same note left beside it removed.
constexpr norvu::platform::ReplaceOptions kNoteReplace{
    .regular_only = true, .in_place_fallback = true, .remove_stale = true};

// With `always` false, the parent is made only when nothing exists there, following links. With it
// true, create_dir_all runs anyway and succeeds on an existing folder. A path without a parent
// needs nothing.
Status ensure_parent(const std::string& path, bool always) {
  auto parent = norvu::vault::path_parent(path);
  if (!parent) return Ok();
  if (!always && exists_following(*parent)) return Ok();
  return norvu::vault::create_dir_all(*parent);
}

// Copies from both descriptors' current offsets to the end of `in`. copy_file_range moves up to 1
// GiB per call inside the kernel. On the listed errors, such as files on different filesystems,
// the loop switches for good to read and write_all. It carries on where the kernel copy stopped,
// since both offsets were advanced.
Status copy_bytes(int in, int out) {
  bool fallback = false;
  for (;;) {
    if (!fallback) {
      // Null offsets make the call use and advance each descriptor's own file offset.
      ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return Ok();
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM)
        return fail(norvu::last_os_error());
      fallback = true;
    }
    // 128 KiB on the stack per pass.
    char buf[128 * 1024];
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(norvu::last_os_error());
    }
    if (n == 0) return Ok();
    if (Status s = norvu::platform::write_all(out, std::string_view(buf, static_cast<std::size_t>(n))); !s) return s;
  }
}

}  // namespace

namespace {

// Adds the read prefix to any failure and refuses text that is not valid UTF-8, so callers get
// either a UTF-8 string or a message.
Result<std::string> as_text(Result<std::string> data) {
  if (!data) return fail("Failed to read file: " + data.error());
  if (simdjson::validate_utf8(data->data(), data->size()) == false)
    return fail("Failed to read file: stream did not contain valid UTF-8");
  return std::move(*data);
}

}  // namespace

// Opens the path only as a regular file, taking its facts in the same step; the descriptor is
// closed when fd leaves scope, on every return.
Result<std::string> read_file(const std::string& path) {
  if (has_nul(path)) return fail(std::string("Failed to read file: ") + kNulInPath);
  struct stat st;
  auto opened = open_regular(path, O_RDONLY, 0, &st);
  if (!opened) return fail("Failed to read file: " + opened.error());
  UniqueFd fd(*opened);
  return as_text(read_whole(fd.get(), st, path));
}

// Reads a descriptor the caller owns and keeps open; `path` appears only in messages.
Result<std::string> read_file_fd(int fd, const std::string& path) {
  struct stat st;
  if (Status regular = norvu::platform::require_regular(fd, path, &st); !regular)
    return fail("Failed to read file: " + regular.error());
  return as_text(read_whole(fd, st, path));
}

Result<std::string> read_file_base64(const std::string& path) {
  if (has_nul(path)) return fail(std::string("Failed to read file: ") + kNulInPath);
  struct stat st;
  auto opened = open_regular(path, O_RDONLY, 0, &st);
  if (!opened) return fail("Failed to read file: " + opened.error());
  UniqueFd fd(*opened);
  // Checked here because base64_encode_fd reads to the end with no limit of its own.
  if (static_cast<std::uint64_t>(st.st_size) > norvu::vault::kMaxOpenBytes)
    return fail("Failed to read file: " +
                norvu::vault::too_large_to_open(path, static_cast<std::uint64_t>(st.st_size)));
  auto encoded = norvu::vault::base64_encode_fd(fd.get());
  if (!encoded) return fail("Failed to read file: " + encoded.error());
  return std::move(*encoded);
}

// Overwrites or creates the note; its parent folder is made first if missing.
Status write_file(const std::string& path, const std::string& content) {
  if (auto st = ensure_parent(path, false); !st) return fail("Failed to create directory: " + st.error());
  if (auto st = norvu::platform::replace_file(path, content, kNoteReplace); !st)
    return fail("Failed to write file: " + st.error());
  return Ok();
}

Status create_file(const std::string& path, const std::optional<std::string>& content) {
  // Follows links, so a dangling link at `path` does not count as existing.
  if (exists_following(path)) return fail("File already exists");
  if (auto st = ensure_parent(path, true); !st) return fail("Failed to create directory: " + st.error());
  // Static, so a missing content argument can be passed by reference as an empty note.
  static const std::string empty;
  if (auto st = norvu::platform::replace_file(path, content ? *content : empty, kNoteReplace); !st)
    return fail("Failed to create file: " + st.error());
  return Ok();
}

// Succeeds when the folder already exists, since create_dir_all treats an existing folder as done.
Status create_directory(const std::string& path) {
  if (auto st = norvu::vault::create_dir_all(path); !st) return fail("Failed to create directory: " + st.error());
  return Ok();
}

Status delete_file(const std::string& path) {
  // lstat, so a dangling link passes this check and is removed by unlink below.
  if (!exists_itself(path)) return fail("File does not exist");
  struct stat st;
  // stat follows links, so a link to a folder goes to remove_tree. remove_tree removes only the
  // link and leaves the folder it points at.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (auto r = norvu::vault::remove_tree(path); !r) return fail("Failed to delete directory: " + r.error());
    return Ok();
  }
  if (::unlink(path.c_str()) != 0) return fail("Failed to delete file: " + norvu::last_os_error());
  return Ok();
}

Status delete_directory(const std::string& path) {
  // A missing path is success here, unlike in delete_file.
  if (!exists_itself(path)) return Ok();
  if (auto r = norvu::vault::remove_tree(path); !r) return fail("Failed to delete directory: " + r.error());
  return Ok();
}

Status rename_file(const std::string& old_path, const std::string& new_path) {
  if (has_nul(old_path) || has_nul(new_path)) return fail(std::string("Failed to rename: ") + kNulInPath);
  // rename replaces an existing destination and fails with EXDEV across filesystems.
  if (::rename(old_path.c_str(), new_path.c_str()) != 0) return fail("Failed to rename: " + norvu::last_os_error());
  return Ok();
}

Status copy_file_to_vault(const std::string& src, const std::string& dest) {
  if (auto st = ensure_parent(dest, false); !st) return fail("Failed to create directory: " + st.error());
  const std::string opening = "Failed to copy file: ";
  if (has_nul(src) || has_nul(dest)) return fail(opening + kNulInPath);
  // Not blocking: a FIFO as the source would wait for a writer.
  UniqueFd in(open_cloexec(src, O_RDONLY | O_NONBLOCK));
  if (!in) return fail(opening + norvu::last_os_error());
  struct stat sst;
  if (::fstat(in.get(), &sst) != 0) return fail(opening + norvu::last_os_error());
  if (!S_ISREG(sst.st_mode))
    return fail(opening + "the source path is neither a regular file nor a symlink to a regular file");
  // Opening the destination would truncate the very file we are reading.
  struct stat dst;
  // Compared by device and inode, so a second path or a link to the same file is caught.
  if (::stat(dest.c_str(), &dst) == 0 && dst.st_dev == sst.st_dev && dst.st_ino == sst.st_ino)
    return fail(opening + "source and destination are the same file");
  // An existing destination must be a regular file or a folder; a FIFO, device or socket is
  // refused before it is opened.
  if (::stat(dest.c_str(), &dst) == 0 && !S_ISREG(dst.st_mode) && !S_ISDIR(dst.st_mode))
    return fail(opening + norvu::platform::not_regular_file(dest));
  (void)::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);
  // The source's permission bits, set-id and sticky bits included.
  mode_t perm = sst.st_mode & 07777;
  auto opened = open_regular(dest, O_WRONLY | O_CREAT | O_TRUNC, perm);
  if (!opened) return fail(opening + opened.error());
  UniqueFd out(*opened);
  // fchmod sets the bits exactly, because O_CREAT applies the umask and an existing destination
  // keeps its old mode; the copy runs only if fchmod succeeds.
  Status copied = ::fchmod(out.get(), perm) != 0 ? fail(norvu::last_os_error()) : copy_bytes(in.get(), out.get());
  // A failed close is reported only when everything before it succeeded, so the first error is the
  // one returned.
  if (!out.close() && copied) copied = fail(norvu::last_os_error());
  if (!copied) return fail(opening + copied.error());
  return Ok();
}

Result<norvu::FileInfo> get_file_info(const std::string& path) {
  // Only a path that is not there is "does not exist": a loop of links or a folder that
  // cannot be searched is a failure to examine it, so no caller takes the name as free.
  struct stat probe;
  // ENOENT and ENOTDIR mean nothing is there; any other stat failure falls through to stat_path
  // and is reported as a metadata failure.
  if (has_nul(path) || (::stat(path.c_str(), &probe) != 0 && (errno == ENOENT || errno == ENOTDIR)))
    return fail("File does not exist");
  auto st = norvu::vault::stat_path(path);
  if (!st) return fail("Failed to get metadata: " + st.error());
  norvu::FileInfo info;
  info.path = path;
  // The last path component made valid UTF-8, or "" when there is none.
  info.name = norvu::vault::utf8_lossy(norvu::vault::path_file_name(path).value_or(""));
  info.is_dir = S_ISDIR(st->st_mode);
  info.size = static_cast<std::uint64_t>(st->st_size);
  // Times at or before the epoch are reported as 0.
  info.modified = st->st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st->st_mtim.tv_sec) : 0;
  return info;
}

}  // namespace norvu_app_lib
