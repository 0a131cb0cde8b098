// scan_item_folders: the task views' walk over their folders and read of their
// files in one call, so that what it does with links is decided by VaultLinks
// and nowhere else, and a vault of thousands of items is one round trip.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "app/commands.hpp"
#include "common/os_error.hpp"
#include "platform/fd.hpp"
#include "vault/fs_util.hpp"
#include "vault/vault_links.hpp"

namespace norvu_app_lib {

using norvu::ScanEntry;
using norvu::vault::DirReader;
using norvu::platform::UniqueFd;
using norvu::vault::VaultLinks;

namespace {

// "a/b" with plain components only: nothing absolute, no "." or "..".
bool plain_relative(const std::string& rel) {
  if (rel.empty() || rel.front() == '/' || rel.back() == '/' || rel.find('\0') != std::string::npos) return false;
  std::size_t from = 0;
  while (from <= rel.size()) {
    std::size_t to = rel.find('/', from);
    if (to == std::string::npos) to = rel.size();
    std::string_view part(rel.data() + from, to - from);
    if (part.empty() || part == "." || part == "..") return false;
    from = to + 1;
  }
  return true;
}

class Scan {
 public:
  Scan(const std::string& vault, std::vector<ScanEntry>& out) : vault_(vault), links_(vault), out_(out) {}

  VaultLinks& links() { return links_; }

  // Opens vault/rel, creating what is missing, never through a link that
  // leaves the vault; -1 when it cannot be had that way.
  int enter(const std::string& rel) {
    int fd = ::openat(links_.root_fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string path = vault_;
    std::size_t from = 0;
    while (fd >= 0 && from < rel.size()) {
      std::size_t to = rel.find('/', from);
      if (to == std::string::npos) to = rel.size();
      std::string part = rel.substr(from, to - from);
      from = to + 1;
      path += "/" + part;
      int next = -1;
      // Created only in a folder held open, and mkdirat never creates anything
      // through a link: an existing one gives EEXIST.
      if (::mkdirat(fd, part.c_str(), 0777) == 0 || errno == EEXIST)
        next = links_.open_entry(fd, part.c_str(), path, O_RDONLY | O_DIRECTORY);
      ::close(fd);
      fd = next;
    }
    return fd;
  }

  // The first time the folder open at `fd` is reached: reports it and what it
  // holds. A folder asked for is reported every time: it is where the caller may write.
  void folder(int fd, const std::string& path, bool asked_for = false) {
    struct stat st;
    bool first = ::fstat(fd, &st) == 0 && links_.first_visit(st);
    if (first || asked_for) out_.push_back({norvu::vault::utf8_lossy(path), true, std::nullopt, std::nullopt});
    if (first) walk(fd, path);
  }

  // The links met on the way, once every plain folder and file has been
  // reached, so an item reached both ways keeps its own path.
  void follow_links() {
    while (!links_waiting_.empty()) {
      std::string path = std::move(links_waiting_.front());
      links_waiting_.pop_front();
      UniqueFd fd(links_.open_inside(path, O_RDONLY | O_NONBLOCK));
      struct stat st;
      if (!fd || ::fstat(fd.get(), &st) != 0) continue;
      if (S_ISREG(st.st_mode)) {
        if (path.ends_with(".md") && links_.first_visit(st)) out_.push_back(file_entry(fd.get(), path));
      } else if (S_ISDIR(st.st_mode)) {
        folder(fd.get(), path);
      }
    }
  }

 private:
  // The file's text as read_file gives it, so its limits and messages hold
  // here too; read through the descriptor the walk checked.
  ScanEntry file_entry(int fd, const std::string& path) {
    ScanEntry e{norvu::vault::utf8_lossy(path), false, std::nullopt, std::nullopt};
    auto text = read_file_fd(fd, path);
    if (text.ok())
      e.content = std::move(*text);
    else
      e.error = text.error();
    return e;
  }

  // The plain file `name` of the folder open at `dir_fd`, once.
  void file(int dir_fd, const char* name, const std::string& path) {
    UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd) {
      // One that cannot be opened says why, as read_file would; one that has
      // gone or become a link meanwhile is left out.
      int err = errno;
      if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && links_.first_visit(st))
        out_.push_back({norvu::vault::utf8_lossy(path), false, std::nullopt,
                        "Failed to read file: " + norvu::os_error(err)});
      return;
    }
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && links_.first_visit(st))
      out_.push_back(file_entry(fd.get(), path));
  }

  // Depth first in the listing's order (folders, then files, by name).
  void walk(int fd, const std::string& path) {
    DirReader dir(fd, ".");
    if (!dir.ok()) return;
    struct Found {
      std::string raw;    // the name as the system gave it
      std::string lower;  // what the order compares
      bool is_dir;
    };
    std::vector<Found> found;
    DirReader::Entry e;
    while (dir.next(e)) {
      if (e.name[0] == '.') continue;
      unsigned char type = e.type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(dir.fd(), e.name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      if (type == DT_LNK)
        links_waiting_.push_back(norvu::vault::path_join(path, e.name));
      else if (type == DT_DIR || (type == DT_REG && e.name.ends_with(".md")))
        found.push_back(
            {std::string(e.name), norvu::vault::lower_case(norvu::vault::utf8_lossy(e.name)), type == DT_DIR});
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
      return a.is_dir != b.is_dir ? a.is_dir : a.lower < b.lower;
    });
    for (const Found& f : found) {
      std::string child = norvu::vault::path_join(path, f.raw);
      if (f.is_dir) {
        UniqueFd sub(::openat(dir.fd(), f.raw.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub) folder(sub.get(), child);
      } else {
        file(dir.fd(), f.raw.c_str(), child);
      }
    }
  }

  const std::string& vault_;
  VaultLinks links_;
  std::vector<ScanEntry>& out_;
  std::deque<std::string> links_waiting_;
};

}  // namespace

Result<std::vector<ScanEntry>> scan_item_folders(const std::string& vault, const std::vector<std::string>& folders) {
  for (const std::string& rel : folders)
    if (!plain_relative(rel)) return norvu::fail("Not a folder inside the vault: " + rel);
  if (vault.find('\0') != std::string::npos)
    return norvu::fail(std::string("Failed to read directory: ") + norvu::kNulInPath);
  (void)norvu::vault::create_dir_all(vault);
  std::vector<ScanEntry> out;
  Scan scan(vault, out);
  if (!scan.links().ok()) return norvu::fail("Failed to read directory: " + norvu::os_error(scan.links().error()));
  for (const std::string& rel : folders) {
    int fd = scan.enter(rel);
    if (fd < 0) continue;
    scan.folder(fd, vault + "/" + rel, true);
    ::close(fd);
  }
  scan.follow_links();
  return out;
}

}  // namespace norvu_app_lib
