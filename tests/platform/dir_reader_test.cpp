// Reading a folder on a thread of its own gives what reading it here gives,
// and a reader left before the end lets its thread go.
#include "platform/dir_reader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using norvu::platform::DirReader;

namespace {

using Listing = std::vector<std::pair<std::string, unsigned char>>;

Listing read_all(const std::string& dir, bool ahead, long long size) {
  DirReader reader(AT_FDCWD, dir.c_str());
  EXPECT_TRUE(reader.ok());
  if (ahead) reader.read_ahead_if_large(size);
  Listing out;
  DirReader::Entry e;
  while (reader.next(e)) out.emplace_back(std::string(e.name), e.type);
  EXPECT_EQ(reader.error(), 0);
  EXPECT_FALSE(reader.next(e));  // the end stays the end
  return out;
}

class DirReaderAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "norvu-dir-reader-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Enough entries for many buffers of the reader.
  void fill(int count) {
    for (int i = 0; i < count; ++i) {
      std::string name = dir_ + "/entry with a longish name " + std::to_string(i);
      if (i % 7 == 0)
        fs::create_directory(name);
      else
        ::close(::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
  }
  std::string dir_;
};

TEST_F(DirReaderAhead, SameEntriesInTheSameOrder) {
  fill(12000);
  Listing here = read_all(dir_, false, 0);
  ASSERT_EQ(here.size(), 12000u);
  // From the first read, and after a full first buffer.
  EXPECT_EQ(read_all(dir_, true, 1ll << 40), here);
  EXPECT_EQ(read_all(dir_, true, 0), here);
  int folders = 0;
  for (auto& [name, type] : here) folders += type == DT_DIR;
  EXPECT_EQ(folders, (12000 + 6) / 7);
}

TEST_F(DirReaderAhead, SmallFolderAndLeavingEarly) {
  fill(3);
  EXPECT_EQ(read_all(dir_, true, 0).size(), 3u);
  fill(12000);
  for (long long size : {0ll, 1ll << 40}) {
    for (int taken : {0, 1, 5000}) {
      DirReader reader(AT_FDCWD, dir_.c_str());
      reader.read_ahead_if_large(size);
      DirReader::Entry e;
      for (int i = 0; i < taken; ++i) ASSERT_TRUE(reader.next(e));
    }  // the reader goes with its thread, whatever that thread was doing
  }
}

}  // namespace
