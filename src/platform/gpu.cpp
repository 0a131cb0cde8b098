/*
 * Scans a device folder once and reports whether any entry's name starts with renderD or card; a
 * missing or unreadable folder counts as no device.
 */
#include "platform/gpu.hpp"

#include <dirent.h>

#include <cstring>

namespace norvu::platform {

bool has_gpu_device(const std::string& dri_dir) {
  DIR* dir = ::opendir(dri_dir.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strncmp(e->d_name, "renderD", 7) == 0 || std::strncmp(e->d_name, "card", 4) == 0) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace norvu::platform
