// One folder's entries through getdents64: what the listing and the file
// watcher read folders with.
#pragma once

#include <memory>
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

  // For a big folder the reads run on a thread of their own, so the caller's
  // work on the entries overlaps the kernel's: from the start when the
  // folder's size in bytes (st_size) says it is big, else after a first read
  // that fills most of a buffer. A small folder starts no thread. Call before
  // the first next().
  void read_ahead_if_large(long long size);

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
  bool start_ahead();

  int fd_ = -1;
  int err_ = 0;
  char* own_ = nullptr;  // the buffer of the reads on this thread
  char* buf_ = nullptr;  // the one being read: own_ or one of the thread's
  long len_ = 0;
  long pos_ = 0;
  enum class AheadWhen { kNever, kNow, kFirstFull } ahead_when_ = AheadWhen::kNever;
  bool ended_ = false;
  std::unique_ptr<Ahead> ahead_;
};

}  // namespace norvu::platform
