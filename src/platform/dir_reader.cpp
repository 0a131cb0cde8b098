#include "platform/dir_reader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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
}  // namespace

DirReader::DirReader(int dirfd, const char* path, bool follow_links) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (!follow_links) flags |= O_NOFOLLOW;
  fd_ = ::openat(dirfd, path, flags);
  if (fd_ < 0) err_ = errno;
}

DirReader::~DirReader() {
  if (fd_ >= 0) ::close(fd_);
  std::free(buf_);
}

bool DirReader::next(Entry& out) {
  if (fd_ < 0) return false;
  for (;;) {
    if (pos_ >= len_) {
      if (!buf_) {
        buf_ = static_cast<char*>(std::malloc(kDirBuf));
        if (!buf_) {
          err_ = ENOMEM;
          return false;
        }
      }
      long n = ::syscall(SYS_getdents64, fd_, buf_, kDirBuf);
      if (n < 0) {
        if (errno == EINTR) continue;
        err_ = errno;
        return false;
      }
      if (n == 0) return false;
      len_ = n;
      pos_ = 0;
    }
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
