// list_conversations over 2,000 stored conversations of about 100 KB
// (200 MB), beside reading the same files' bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "model/conversation_list.hpp"
#include "model/records_json.hpp"
#include "sample.hpp"

namespace {

namespace fs = std::filesystem;

// The fixture: 2,000 pretty-printed conversations of about 100 KiB each, in a "conversations"
// folder under a fresh temporary directory. It keeps the paths and total size for the byte counts.
struct Store {
  fs::path dir;
  std::vector<fs::path> files;
  std::size_t bytes = 0;
  Store() {
    std::string tmpl = (fs::temp_directory_path() / "norvu-bench-XXXXXX").string();
    dir = fs::path(::mkdtemp(tmpl.data())) / "conversations";
    fs::create_directories(dir);
    for (int i = 0; i < 2000; ++i) {
      std::string id = "conv-" + std::to_string(1700000000000 + i);
      // 7919 shares no factor with 2000, so (i × 7919) % 2000 gives each file a distinct updated
      // value in scrambled order. For example, i = 1 gives 1919 and i = 2 gives 1838.
      std::string text = norvu::to_pretty_json(norvu::bench::sample_conversation(id, 100 << 10, (i * 7919) % 2000));
      fs::path p = dir / (id + ".json");
      std::ofstream(p, std::ios::binary) << text;
      files.push_back(p);
      bytes += text.size();
    }
  }
  // Removes the whole temporary directory, the parent of the conversations folder.
  ~Store() {
    std::error_code ec;
    fs::remove_all(dir.parent_path(), ec);
  }
};

// The fixture is built on its first use, before that benchmark's timed loop, is shared by every
// benchmark here, and is destroyed at program exit.
Store& store() {
  static Store s;
  return s;
}

// Reads the file into buf over and over, overwriting it each time, and returns only the byte
// count.
std::size_t read_bytes(const fs::path& p, std::vector<char>& buf) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  std::size_t total = 0;
  for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) total += static_cast<std::size_t>(n);
  ::close(fd);
  return total;
}

void BM_Baseline_ReadAllBytes(benchmark::State& state) {
  Store& s = store();
  // 256 KiB is larger than a single file, so most files take one data read plus the end-of-file
  // read.
  std::vector<char> buf(256 << 10);
  for (auto _ : state) {
    std::size_t total = 0;
    for (const auto& p : s.files) total += read_bytes(p, buf);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
}
BENCHMARK(BM_Baseline_ReadAllBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same read spread over the threads the list uses.
void BM_Baseline_ReadAllBytesParallel(benchmark::State& state) {
  Store& s = store();
  // Uses between 1 and 8 threads; a hardware_concurrency of 0 gives 1.
  const unsigned n = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
  for (auto _ : state) {
    std::atomic<std::size_t> next{0}, total{0};
    auto work = [&] {
      std::vector<char> buf(256 << 10);
      // Each worker claims the next index atomically, so every file is read exactly once per
      // iteration.
      for (std::size_t i; (i = next.fetch_add(1)) < s.files.size();) total += read_bytes(s.files[i], buf);
    };
    std::vector<std::thread> ts;
    // Starts n - 1 helper threads, and the calling thread does the n-th share.
    for (unsigned t = 1; t < n; ++t) ts.emplace_back(work);
    work();
    for (auto& t : ts) t.join();
    benchmark::DoNotOptimize(total.load());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
}
BENCHMARK(BM_Baseline_ReadAllBytesParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListConversations2000(benchmark::State& state) {
  Store& s = store();
  for (auto _ : state) {
    auto list = norvu::list_conversation_folder(s.dir);
    // The check requires all 2,000 files to be listed.
    if (!list || list->size() != 2000) state.SkipWithError("list incomplete");
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes));
}
BENCHMARK(BM_ListConversations2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// Ours and the sequential read of the bytes in turns.
void BM_InTurns_ListVsReadBytes(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  Store& s = store();
  std::vector<char> buf(256 << 10);
  double base = 0, ours = 0;
  for (auto _ : state) {
    auto t0 = clock::now();
    std::size_t total = 0;
    for (const auto& p : s.files) total += read_bytes(p, buf);
    benchmark::DoNotOptimize(total);
    auto t1 = clock::now();
    // Runs right after the sequential read, so the files are already in the page cache for both.
    auto list = norvu::list_conversation_folder(s.dir);
    if (!list || list->size() != 2000) state.SkipWithError("list incomplete");
    benchmark::DoNotOptimize(list);
    auto t2 = clock::now();
    base += std::chrono::duration<double, std::milli>(t1 - t0).count();
    ours += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["read_bytes_ms"] = base / n;
  state.counters["list_ms"] = ours / n;
  state.counters["ratio"] = ours / base;
}
BENCHMARK(BM_InTurns_ListVsReadBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
