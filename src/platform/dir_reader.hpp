// One folder's entries through getdents64: what the listing and the file
// watcher read folders with.
#pragma once

#include <string_view>

namespace norvu::platform {

// One folder's entries, skipping "." and "..".
class DirReader {
 public:
  // Opens `path` relative to `dirfd` (AT_FDCWD for a plain path).
  DirReader(int dirfd, const char* path, bool follow_links = true);
  ~DirReader();
  DirReader(const DirReader&) = delete;
  DirReader& operator=(const DirReader&) = delete;

  bool ok() const { return fd_ >= 0; }
  int error() const { return err_; }
  int fd() const { return fd_; }

  struct Entry {
    std::string_view name;  // valid until the next call to next()
    unsigned char type;     // DT_* as reported; DT_UNKNOWN when the FS does not say
  };
  // False at the end of the listing or on a read failure (then error() != 0).
  bool next(Entry& out);
  // Whether the entry is a folder after links are followed (a dangling link is not).
  bool is_dir(const Entry& e) const;

 private:
  int fd_ = -1;
  int err_ = 0;
  char* buf_ = nullptr;
  long len_ = 0;
  long pos_ = 0;
};

}  // namespace norvu::platform
