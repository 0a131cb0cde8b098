// What every walk over vault files does with symbolic links, decided here once:
// a link is gone through only when its target lies inside the vault, and a
// folder or file the walk has reached already (through a loop or a second
// link) is not walked or read again.
//
// A vault changes under a walk (sync tools, shared folders), so nothing is
// checked by name and then opened by name: each entry is opened relative to
// its folder's descriptor without following a link, and a link is resolved to
// a path inside the vault that is then opened from the vault's own descriptor
// one plain folder at a time, so a link swapped in meanwhile leads nowhere.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/fd.hpp"

namespace norvu::vault {

class VaultLinks {
 public:
  // `vault` is the top of the walk; its real path is what "inside" means.
  explicit VaultLinks(const std::string& vault);

  // Whether the vault itself could be found and opened (errno-style code otherwise).
  bool ok() const { return error_ == 0; }
  int error() const { return error_; }

  // The vault's folder, opened once: the walks start from it.
  int root_fd() const { return root_fd_.get(); }

  // Opens the entry `name` of the folder open at `dir_fd`, whose full path
  // is `path`, with `flags` (O_CLOEXEC and O_NOFOLLOW added): a plain entry
  // as it is, a link only when its final target lies inside the vault. -1
  // with errno set otherwise (EXDEV for a link that leads out or nowhere).
  int open_entry(int dir_fd, const char* name, const std::string& path, int flags) const;

  // Opens what `path` leads to, links resolved, only when that lies inside
  // the vault; -1 with errno set otherwise.
  int open_inside(const std::string& path, int flags) const;

  // How a walk comes to the folder or file `st` describes at `depth` (0 for
  // a walk without a depth limit): for the first time; again, but nearer the
  // top than before, so that a folder first met where a depth limit cut its
  // contents off can now be walked further; or again with nothing new.
  enum class Visit { First, Nearer, Again };
  Visit visit(const struct stat& st, unsigned depth = 0);

  // True the first time the walk reaches the folder or file `st` describes.
  bool first_visit(const struct stat& st) { return visit(st) == Visit::First; }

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
  norvu::platform::UniqueFd root_fd_;
  int error_ = 0;
  std::unordered_map<Key, unsigned, KeyHash> seen_;  // the shallowest depth each was reached at
};

}  // namespace norvu::vault
