// The GPU check reads the DRM device folder.
#include "platform/gpu.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using norvu::platform::has_gpu_device;

// has_gpu_device is false for a missing folder and for one holding only a by-path subfolder. It
// becomes true once a renderD128 or card0 entry exists, even when that entry is a one-byte plain
// file.
TEST(GpuDevice, OnlyADrmDeviceNodeCounts) {
  // The pid in the name keeps test processes that run in parallel from sharing the folder.
  const fs::path dir = fs::temp_directory_path() / ("norvu-dri-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  EXPECT_FALSE(has_gpu_device(dir.string())) << "missing folder";
  fs::create_directories(dir / "by-path");
  EXPECT_FALSE(has_gpu_device(dir.string())) << "no device node";
  for (const char* node : {"renderD128", "card0"}) {
    std::ofstream(dir / node).put('\0');
    EXPECT_TRUE(has_gpu_device(dir.string())) << node;
    fs::remove(dir / node);
  }
  fs::remove_all(dir);
}
