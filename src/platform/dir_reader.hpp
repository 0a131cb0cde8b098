// One folder's entries through getdents64: what the listing and the file
// watcher read folders with.
#pragma once

#include <memory>
#include <string_view>

#include "platform/fd.hpp"

namespace norvu::platform {

// One folder's entries, skipping "." and "..".
class DirReader {
 public:
  // Opens `path` relative to `dirfd` (AT_FDCWD for a plain path).
  DirReader(int dirfd, const char* path, bool follow_links = true);
  // Lists the folder already open at `folder`, and closes it when done.
  explicit DirReader(UniqueFd folder);
  ~DirReader();
  DirReader(const DirReader&) = delete;
  DirReader& operator=(const DirReader&) = delete;

  bool ok() const { return fd_ >= 0; }
  int error() const { return err_; }
  int fd() const { return fd_; }

  // Reads the first entries and tells whether the folder is big: by its size
  // in bytes (st_size), or by that first read filling most of a buffer. For a
  // big one, the reading and the work on the entries can then go on at once:
  // pump() on this thread does the reads while one other thread calls next()
  // (and is_dir()). That thread calls stop() if it gives up before the end;
  // unsplit() (before pump()) keeps everything on one thread after all. Call
  // before the first next().
  bool split_if_large(long long size);
  void pump();
  void stop();
  void unsplit();

  struct Entry {
    std::string_view name;  // valid until the next call to next()
    unsigned char type;     // DT_* as reported; DT_UNKNOWN when the FS does not say
  };
  // False at the end of the listing or on a read failure (then error() != 0).
  bool next(Entry& out);
  // Whether the entry is a folder after links are followed (a dangling link is not).
  bool is_dir(const Entry& e) const;

 private:
  struct Ahead;
  // The next buffer into buf_ and len_: false at the end or on a failure.
  bool fill();

  int fd_ = -1;
  int err_ = 0;
  char* own_ = nullptr;  // the buffer of the first read, and of all when not split
  char* buf_ = nullptr;  // the one being read: own_ or one of the ring's
  long len_ = 0;
  long pos_ = 0;
  bool ended_ = false;
  std::unique_ptr<Ahead> ahead_;
};

}  // namespace norvu::platform
