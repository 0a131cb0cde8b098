// What every walk over vault files does with symbolic links, decided here once:
// a link is gone through only when its target lies inside the vault, and a
// folder or file the walk has reached already (through a loop or a second
// link) is not walked or read again.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <unordered_set>

namespace norvu::vault {

class VaultLinks {
 public:
  // `vault` is the top of the walk; its real path is what "inside" means.
  explicit VaultLinks(const std::string& vault);

  // Whether the vault's real path could be found (errno-style code otherwise).
  bool ok() const { return error_ == 0; }
  int error() const { return error_; }

  // Whether a walk may go through the entry `name` of the folder open at
  // `dir_fd`, whose full path is `path`: anything that is not a link, and a
  // link whose final target lies inside the vault. A dangling link leads nowhere.
  // `d_type` is what the listing said (DT_UNKNOWN when it said nothing).
  bool may_follow(int dir_fd, const char* name, unsigned char d_type, const std::string& path) const;

  // True the first time the walk reaches the folder or file `st` describes.
  bool first_visit(const struct stat& st);

 private:
  bool inside(const std::string& real) const;

  struct Key {
    dev_t dev;
    ino_t ino;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return std::hash<std::uint64_t>()(k.ino * 31 + k.dev); }
  };

  std::string root_;  // real path of the vault
  int error_ = 0;
  std::unordered_set<Key, KeyHash> seen_;
};

}  // namespace norvu::vault
