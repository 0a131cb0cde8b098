#include "platform/dir_reader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>

namespace norvu::platform {

namespace {
constexpr long kDirBuf = 64 * 1024;

struct linux_dirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// Bytes read, 0 at the end, or -errno.
long read_entries(int fd, char* buf) {
  for (;;) {
    long n = ::syscall(SYS_getdents64, fd, buf, kDirBuf);
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}
}  // namespace

// A ring of buffers: the reading thread fills them in turn, the other one
// takes them in the same turn and hands each back when done with it. The
// reads stop after the one that returned the end or a failure, or when the
// taking side stops.
struct DirReader::Ahead {
  static constexpr unsigned kSlots = 8;
  char* bufs[kSlots] = {};
  long lens[kSlots] = {};  // as read_entries
  std::mutex m;
  std::condition_variable filled_cv, freed_cv;
  unsigned filled = 0;    // buffers filled so far
  unsigned released = 0;  // buffers handed back
  bool holding = false;   // whether the taking side is reading bufs[released % kSlots]
  bool stop = false;

  ~Ahead() {
    for (char* b : bufs) std::free(b);
  }

  void run(int fd) {
    for (unsigned k = 0;; ++k) {
      {
        std::unique_lock lock(m);
        freed_cv.wait(lock, [&] { return stop || k - released < kSlots; });
        if (stop) return;
      }
      long n = read_entries(fd, bufs[k % kSlots]);
      lens[k % kSlots] = n;
      {
        std::lock_guard lock(m);
        filled = k + 1;
      }
      filled_cv.notify_one();
      if (n <= 0) return;
    }
  }

  // The next filled buffer: its bytes or -errno, and where they are.
  long take(char*& buf) {
    std::unique_lock lock(m);
    if (holding) {
      ++released;
      freed_cv.notify_one();
    }
    filled_cv.wait(lock, [&] { return filled > released; });
    holding = true;
    buf = bufs[released % kSlots];
    return lens[released % kSlots];
  }

  void halt() {
    {
      std::lock_guard lock(m);
      stop = true;
    }
    freed_cv.notify_one();
  }
};

DirReader::DirReader(int dirfd, const char* path, bool follow_links) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (!follow_links) flags |= O_NOFOLLOW;
  fd_ = ::openat(dirfd, path, flags);
  if (fd_ < 0) err_ = errno;
}

DirReader::DirReader(UniqueFd folder) : fd_(folder.release()) {
  if (fd_ < 0) err_ = EBADF;
}

DirReader::~DirReader() {
  if (fd_ >= 0) ::close(fd_);
  std::free(own_);
}

bool DirReader::split_if_large(long long size) {
  if (fd_ < 0) return false;
  if (!own_) own_ = static_cast<char*>(std::malloc(kDirBuf));
  if (!own_) {
    err_ = ENOMEM;
    ended_ = true;
    return false;
  }
  buf_ = own_;
  long n = read_entries(fd_, buf_);
  if (n <= 0) {
    err_ = static_cast<int>(-n);
    ended_ = true;
    return false;
  }
  len_ = n;
  pos_ = 0;
  if (size < 8 * kDirBuf && n < kDirBuf / 2) return false;
  std::unique_ptr<Ahead> ahead(new (std::nothrow) Ahead);
  if (!ahead) return false;
  for (char*& b : ahead->bufs)
    if (!(b = static_cast<char*>(std::malloc(kDirBuf)))) return false;
  ahead_ = std::move(ahead);
  return true;
}

void DirReader::unsplit() { ahead_.reset(); }

void DirReader::pump() { ahead_->run(fd_); }

void DirReader::stop() { ahead_->halt(); }

bool DirReader::fill() {
  // After the end or a failure nothing more is read.
  if (ended_) return false;
  long n;
  if (ahead_) {
    n = ahead_->take(buf_);
  } else {
    if (!own_) {
      own_ = static_cast<char*>(std::malloc(kDirBuf));
      if (!own_) {
        err_ = ENOMEM;
        return false;
      }
    }
    buf_ = own_;
    n = read_entries(fd_, buf_);
  }
  if (n < 0) {
    err_ = static_cast<int>(-n);
    ended_ = true;
    return false;
  }
  if (n == 0) {
    ended_ = true;
    return false;
  }
  len_ = n;
  pos_ = 0;
  return true;
}

bool DirReader::next(Entry& out) {
  if (fd_ < 0) return false;
  for (;;) {
    if (pos_ >= len_ && !fill()) return false;
    auto* d = reinterpret_cast<linux_dirent64*>(buf_ + pos_);
    pos_ += d->d_reclen;
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    out.name = std::string_view(name);
    out.type = d->d_type;
    return true;
  }
}

bool DirReader::is_dir(const Entry& e) const {
  if (e.type == DT_DIR) return true;
  if (e.type != DT_LNK && e.type != DT_UNKNOWN) return false;
  // The name view ends in the NUL that getdents wrote.
  struct stat st;
  return ::fstatat(fd_, e.name.data(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace norvu::platform
