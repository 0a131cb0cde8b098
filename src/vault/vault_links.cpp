#include "vault/vault_links.hpp"

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace norvu::vault {

namespace {

// The path with every link resolved, or empty when it leads nowhere.
std::string real_path(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string out(real);
  std::free(real);
  return out;
}

int open_at(int dir_fd, const char* name, int flags) {
  int fd;
  do fd = ::openat(dir_fd, name, flags | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

VaultLinks::VaultLinks(const std::string& vault) {
  root_ = real_path(vault);
  if (root_.empty()) {
    error_ = errno ? errno : ENOENT;
    return;
  }
  root_fd_.reset(open_at(AT_FDCWD, root_.c_str(), O_PATH | O_DIRECTORY));
  if (!root_fd_) error_ = errno;
}

bool VaultLinks::inside(const std::string& real) const {
  if (real.empty() || root_.empty()) return false;
  if (root_ == "/") return true;
  return real.starts_with(root_) && (real.size() == root_.size() || real[root_.size()] == '/');
}

int VaultLinks::open_entry(int dir_fd, const char* name, const std::string& path, int flags) const {
  int fd = open_at(dir_fd, name, flags | O_NOFOLLOW);
  // A link's final component gives ELOOP, or ENOTDIR when a folder was asked for.
  if (fd >= 0 || (errno != ELOOP && errno != ENOTDIR)) return fd;
  int err = errno;
  struct stat st;
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
    errno = err;
    return -1;
  }
  return open_inside(path, flags);
}

int VaultLinks::open_inside(const std::string& path, int flags) const {
  if (!root_fd_) {
    errno = error_;
    return -1;
  }
  std::string real = real_path(path);
  if (!inside(real)) {
    errno = EXDEV;
    return -1;
  }
  // The resolved path has no link, "." or ".." in it: taken one folder at a
  // time from the vault's descriptor, none followed, it cannot lead out even
  // if something on it is swapped for a link meanwhile.
  std::size_t from = root_ == "/" ? 1 : root_.size() + 1;
  if (from >= real.size()) return open_at(root_fd_.get(), ".", flags);
  norvu::platform::UniqueFd dir;
  int at = root_fd_.get();
  for (;;) {
    std::size_t to = real.find('/', from);
    std::string part = real.substr(from, to == std::string::npos ? std::string::npos : to - from);
    if (to == std::string::npos) return open_at(at, part.c_str(), flags | O_NOFOLLOW);
    int next = open_at(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
    if (next < 0) return -1;
    dir.reset(next);
    at = next;
    from = to + 1;
  }
}

VaultLinks::Visit VaultLinks::visit(const struct stat& st, unsigned depth) {
  auto [it, fresh] = seen_.try_emplace(Key{st.st_dev, st.st_ino}, depth);
  if (fresh) return Visit::First;
  if (depth >= it->second) return Visit::Again;
  it->second = depth;
  return Visit::Nearer;
}

}  // namespace norvu::vault
