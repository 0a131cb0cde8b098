// Operating-system failures as the interface shows them:
// "No such file or directory (os error 2)".
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace norvu {

inline std::string os_error(int err) {
  char buf[256];
  // GNU strerror_r returns the message pointer (possibly not buf).
  const char* msg = strerror_r(err, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

inline std::string last_os_error() { return os_error(errno); }

}  // namespace norvu
