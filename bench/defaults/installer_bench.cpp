// What the defaults installer adds to every start: the shipped archive
// installed into a fresh ~/.claude (first start) and again over its own files
// (every later start), beside the baseline of writing the same files in place
// with nothing else, in the same folder and the same run.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "claude/defaults_installer.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Takes the vector by value, so the sort does not reorder the caller's samples. With an even count
// it returns the upper of the two middle values: for 100 runs that is index 50.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Reads every archive entry fully into memory as a pair of relative path and bytes. It returns an
// empty list when the archive cannot be opened.
std::vector<std::pair<std::string, std::string>> archive_files(const fs::path& zip_path) {
  std::vector<std::pair<std::string, std::string>> files;
  int err = 0;
  zip_t* za = zip_open(zip_path.c_str(), ZIP_RDONLY, &err);
  if (!za) return files;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, data.data(), data.size());
    zip_fclose(f);
    // Drops the first seven characters of each entry name. For example, an entry named
    // "prefix/agents/a.md" becomes "agents/a.md", relative to the target folder.
    files.emplace_back(std::string(st.name).substr(7), std::move(data));
  }
  zip_discard(za);
  return files;
}

// The baseline writer: it creates parent folders and writes each file with plain open, write and
// close, truncating any existing file. A file that cannot be opened is skipped.
void write_in_place(const fs::path& root, const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [rel, data] : files) {
    const fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (::write(fd, data.data(), data.size()) < 0) std::perror("write");
    ::close(fd);
  }
}

}  // namespace

int main() {
  const fs::path resources = fs::path(NORVU_BINARY_DIR) / "resources";
  std::string templ = (fs::temp_directory_path() / "norvu-defaults-bench-XXXXXX").string();
  if (!mkdtemp(templ.data())) return 1;
  const fs::path root = templ;
  const auto files = archive_files(resources / "claude-defaults.zip");
  // Collects the installer's text output, so printing to the terminal is not part of the timings.
  std::ostringstream sink;
  constexpr int kRuns = 100;

  std::vector<double> first, repeat, baseline;
  for (int i = 0; i < kRuns; ++i) {
    // Every run gets a new home folder, so the first install always starts from an empty one.
    const fs::path home = root / ("home-" + std::to_string(i));
    fs::create_directories(home);
    auto t0 = Clock::now();
    // The first call installs into the empty home and sets up what a first start does.
    norvu::defaults::install_defaults(norvu::Result<fs::path>(resources), norvu::Result<fs::path>(home), sink);
    auto t1 = Clock::now();
    // The second call runs over the files the first one just wrote.
    norvu::defaults::install_defaults(norvu::Result<fs::path>(resources), norvu::Result<fs::path>(home), sink);
    auto t2 = Clock::now();
    // The baseline writes the same files into home/.claude, the tree the installer has just
    // filled, so all three timings touch the same folder.
    write_in_place(home / ".claude", files);
    auto t3 = Clock::now();
    first.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    repeat.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    baseline.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
  }
  std::printf("defaults installer, %zu files, median of %d runs in %s\n", files.size(), kRuns, root.c_str());
  std::printf("  first start (install + index + manifest)   %8.3f ms\n", median(first));
  std::printf("  later start (refresh every file)           %8.3f ms\n", median(repeat));
  std::printf("  baseline: the same files written in place  %8.3f ms\n", median(baseline));
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
