// Chat event throughput: a tool printing 200,000 lines of about 300 bytes,
// read by the stdout reader into an emit queue, beside the same bytes read
// from a raw pipe in the same run. Two sources: the fake tool (node) and
// `cat` of the same bytes, which shows what the reader itself can take.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_handle.hpp"
#include "app/commands.hpp"
#include "claude/chat_state.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace platform = norvu::platform;

namespace {

constexpr int kLines = 200'000;
constexpr int kBytes = 300;

// What the shell does on emit: queue under a mutex and wake the main loop,
// which takes the whole queue per turn (a drain thread here).
class QueueApp : public norvu::AppHandle {
 public:
  QueueApp() : drain_([this] { run_drain(); }) { drain_.detach(); }
  bool emit(std::string_view event, std::string payload) override {
    {
      std::lock_guard<std::mutex> g(m_);
      queue_.emplace_back(std::string(event), std::move(payload));
      if (event == "chat:done") done_ = true;
    }
    cv_.notify_all();
    return true;
  }
  fs::path resource_dir() const override { return {}; }
  norvu::Status open_url(const std::string&) override { return norvu::Ok(); }
  std::size_t wait_done() {
    std::unique_lock<std::mutex> g(m_);
    done_cv_.wait(g, [&] { return done_ && queue_.empty(); });
    return delivered_;
  }

 private:
  void run_drain() {
    std::vector<std::pair<std::string, std::string>> batch;
    std::unique_lock<std::mutex> g(m_);
    for (;;) {
      cv_.wait(g, [&] { return !queue_.empty(); });
      batch.swap(queue_);
      delivered_ += batch.size();
      g.unlock();
      batch.clear();
      g.lock();
      if (done_ && queue_.empty()) done_cv_.notify_all();
    }
  }
  std::mutex m_;
  std::condition_variable cv_, done_cv_;
  bool done_ = false;
  std::size_t delivered_ = 0;
  std::vector<std::pair<std::string, std::string>> queue_;
  std::thread drain_;
};

struct Figure {
  double seconds;
  std::size_t lines;
  std::size_t bytes;
};

// The same program and arguments as a chat run, read straight from the pipe.
Figure raw_pipe(const fs::path& vault) {
  platform::SpawnOptions o;
  o.program = "claude";
  o.args = {"-p", "--output-format", "stream-json", "--input-format", "stream-json", "--verbose"};
  o.cwd = vault;
  o.stdin_mode = platform::Stdio::Null;
  o.stdout_mode = platform::Stdio::Pipe;
  auto t0 = Clock::now();
  auto child = platform::spawn(o);
  if (!child) {
    std::fprintf(stderr, "spawn: %s\n", child.error().c_str());
    std::exit(1);
  }
  // Same pipe size as a chat run's output.
  (void)fcntl(child->stdout_pipe.get(), F_SETPIPE_SZ, 1 << 20);
  char buf[8192];
  std::size_t lines = 0, bytes = 0;
  for (ssize_t n; (n = read(child->stdout_pipe.get(), buf, sizeof buf)) > 0;) {
    bytes += static_cast<std::size_t>(n);
    for (ssize_t i = 0; i < n; ++i) lines += buf[i] == '\n';
  }
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  (void)child->wait();
  return {s, lines, bytes};
}

Figure through_reader(const fs::path& vault) {
  auto state = norvu_app_lib::make_chat_state();
  auto* app = new QueueApp();  // the reader thread may outlive this scope
  auto t0 = Clock::now();
  auto id = norvu_app_lib::start_chat(*app, state, vault.string(), std::nullopt, std::nullopt);
  if (!id) {
    std::fprintf(stderr, "start_chat: %s\n", id.error().c_str());
    std::exit(1);
  }
  (void)norvu_app_lib::send_message(state, *id, "go", true);
  std::size_t events = app->wait_done();
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  return {s, events - 1, 0};  // all but chat:done
}

void report(const char* source, const Figure& raw, const Figure& reader) {
  std::printf("%-10s raw pipe: %7.0f lines/s (%zu lines, %.1f MB, %.3f s)\n", source, raw.lines / raw.seconds,
              raw.lines, raw.bytes / 1e6, raw.seconds);
  std::printf("%-10s reader:   %7.0f events/s (%zu events, %.3f s) = %.0f%% of the raw pipe\n", source,
              reader.lines / reader.seconds, reader.lines, reader.seconds,
              100.0 * (reader.lines / reader.seconds) / (raw.lines / raw.seconds));
}

}  // namespace

int main() {
  std::string templ = (fs::temp_directory_path() / "norvu-bench-XXXXXX").string();
  if (!mkdtemp(templ.data())) return 1;
  fs::path root = templ, vault = root / "vault", bin = root / "bin";
  fs::create_directories(vault);
  fs::create_directories(bin);
  std::ofstream(vault / ".fake-claude-scenario.json")
      << "[{\"read_line\":true},{\"init\":\"bench\"},{\"numbered\":" << kLines << ",\"bytes\":" << kBytes << "}]";
  const std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  const fs::path fake = fs::path(NORVU_SOURCE_DIR) / "tests" / "fake-claude";

  // Source 1: the fake tool.
  setenv("PATH", (fake.string() + ":" + path).c_str(), 1);
  unsetenv("FAKE_CLAUDE_LOG");
  Figure raw1 = raw_pipe(vault);
  Figure rd1 = through_reader(vault);

  // Source 2: `cat` of the bytes the fake printed (same lines).
  {
    platform::SpawnOptions o;
    o.program = "claude";
    o.args = {"-p"};
    o.cwd = vault;
    o.stdin_mode = platform::Stdio::Null;
    o.stdout_mode = platform::Stdio::Pipe;
    auto r = platform::run_capture(o, std::chrono::seconds(120), 1u << 30);
    std::ofstream(root / "lines.jsonl", std::ios::binary) << r->out;
  }
  std::ofstream(bin / "claude") << "#!/bin/sh\nexec cat \"" << (root / "lines.jsonl").string() << "\"\n";
  fs::permissions(bin / "claude", fs::perms::owner_all);
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  Figure raw2 = raw_pipe(vault);
  Figure rd2 = through_reader(vault);

  std::printf("chat events: %d lines of about %d bytes\n", kLines, kBytes);
  report("fake tool", raw1, rd1);
  report("cat", raw2, rd2);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
