// Reading a folder while another thread takes its entries gives what reading
// it on one thread gives, and the reading ends when the taker stops early.
#include "platform/dir_reader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using norvu::platform::DirReader;

namespace {

using Listing = std::vector<std::pair<std::string, unsigned char>>;

void take_all(DirReader& reader, Listing& out, std::size_t stop_after = SIZE_MAX) {
  DirReader::Entry e;
  while (out.size() < stop_after && reader.next(e)) out.emplace_back(std::string(e.name), e.type);
}

// Read here, or split: read here while another thread takes the entries, as
// many as `stop_after`.
Listing read_all(const std::string& dir, bool split, long long size, std::size_t stop_after = SIZE_MAX) {
  DirReader reader(AT_FDCWD, dir.c_str());
  EXPECT_TRUE(reader.ok());
  Listing out;
  if (split && reader.split_if_large(size)) {
    std::thread taker([&] {
      take_all(reader, out, stop_after);
      if (out.size() == stop_after) reader.stop();
    });
    reader.pump();
    taker.join();
  } else {
    take_all(reader, out, stop_after);
  }
  EXPECT_EQ(reader.error(), 0);
  if (stop_after == SIZE_MAX) {
    DirReader::Entry e;
    EXPECT_FALSE(reader.next(e));  // the end stays the end
  }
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
  // Split by the size in bytes, and by a full first buffer.
  EXPECT_EQ(read_all(dir_, true, 1ll << 40), here);
  EXPECT_EQ(read_all(dir_, true, 0), here);
  int folders = 0;
  for (auto& [name, type] : here) folders += type == DT_DIR;
  EXPECT_EQ(folders, (12000 + 6) / 7);

  DirReader reader(AT_FDCWD, dir_.c_str());
  ASSERT_TRUE(reader.split_if_large(1ll << 40));
  reader.unsplit();
  Listing one_thread;
  take_all(reader, one_thread);
  EXPECT_EQ(one_thread, here);
}

TEST_F(DirReaderAhead, SmallFolderAndStoppingEarly) {
  fill(3);
  DirReader small(AT_FDCWD, dir_.c_str());
  EXPECT_FALSE(small.split_if_large(0));
  Listing three;
  take_all(small, three);
  EXPECT_EQ(three.size(), 3u);

  fill(12000);
  Listing here = read_all(dir_, false, 0);
  for (std::size_t taken : {1, 5000}) {
    Listing part = read_all(dir_, true, 1ll << 40, taken);
    EXPECT_EQ(part, Listing(here.begin(), here.begin() + static_cast<long>(taken)));
  }
}

}  // namespace
