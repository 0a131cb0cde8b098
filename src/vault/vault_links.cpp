#include "vault/vault_links.hpp"

#include <dirent.h>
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

}  // namespace

VaultLinks::VaultLinks(const std::string& vault) {
  root_ = real_path(vault);
  if (root_.empty()) error_ = errno ? errno : ENOENT;
}

bool VaultLinks::inside(const std::string& real) const {
  if (real.empty() || root_.empty()) return false;
  if (root_ == "/") return true;
  return real.starts_with(root_) && (real.size() == root_.size() || real[root_.size()] == '/');
}

bool VaultLinks::may_follow(int dir_fd, const char* name, unsigned char d_type, const std::string& path) const {
  if (d_type != DT_LNK && d_type != DT_UNKNOWN) return true;
  if (d_type == DT_UNKNOWN) {
    struct stat st;
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISLNK(st.st_mode)) return true;
  }
  return inside(real_path(path));
}

bool VaultLinks::first_visit(const struct stat& st) { return seen_.insert({st.st_dev, st.st_ino}).second; }

}  // namespace norvu::vault
