/*
 * Tests the vault watcher at three levels: watch_event_loop fed by hand through a ReportChannel,
 * the platform FileWatcher on real folders, and the start_watching/stop_watching commands sharing
 * one WatcherState. A burst of changes must yield one immediate and one trailing "files:changed"
 * emission, each pair at least kChangeGate apart, with the watched folder as a JSON string
 * payload. Other tests count the process's inotify watches through /proc, check the log lines
 * printed to stdout, cover a poisoned lock, and check that child processes inherit no watcher
 * descriptors.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/commands.hpp"
#include "platform/file_events.hpp"
#include "vault/support/vault_support.hpp"
#include "vault/watcher.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace norvu_app_lib;
using norvu::platform::EventKind;
using norvu::platform::FileEvent;
using norvu::platform::FileWatcher;
using norvu::platform::ReportChannel;
using norvu::platform::WatchReport;
using vault_test::RecordingApp;
using vault_test::TempDir;

namespace {

// Polls every 10 ms until the deadline, then checks once more, so a condition that turned true
// during the last sleep still counts.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout = 5s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

// The inotify watches this process holds, as the kernel counts them.
std::size_t inotify_watches() {
  std::size_t n = 0;
  // An fd whose link reads "anon_inode:inotify" is an inotify instance; its fdinfo has one
  // "inotify wd:" line per watch, and the bool result adds 0 or 1.
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(fd.path(), ec) != "anon_inode:inotify") continue;
    std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
    for (std::string line; std::getline(info, line);) n += line.starts_with("inotify wd:");
  }
  return n;
}

// Every pair of consecutive emissions is at least the gate apart.
void expect_spaced(const std::vector<RecordingApp::Event>& events) {
  // Each emission is compared with the one before it, so zero or one event passes trivially.
  for (std::size_t i = 1; i < events.size(); ++i)
    EXPECT_GE(events[i].at - events[i - 1].at, kChangeGate) << "emissions " << i - 1 << " and " << i;
}

// Runs watch_event_loop on a channel the test feeds by hand.
struct FedLoop {
  RecordingApp app;
  std::unique_ptr<ReportChannel::Sender> tx;
  std::thread thread;
  std::chrono::steady_clock::time_point started;

  // The receiver moves into the loop's thread and the sender stays here for send; started is taken
  // before the thread exists, so gate checks measure from no later than the loop's start.
  explicit FedLoop(const std::string& path) {
    auto [sender, rx] = ReportChannel::make();
    tx = std::move(sender);
    started = std::chrono::steady_clock::now();
    thread = std::thread(watch_event_loop, std::move(rx), std::ref(app), path);
  }
  // Dropping the sender is what lets the loop end, so it must come before join.
  ~FedLoop() {
    tx.reset();
    thread.join();
  }
  void send(EventKind kind, std::string path = "/v/x.md") { tx->send(FileEvent{kind, {std::move(path)}}); }
};

class Watching : public ::testing::Test {
 protected:
  // stop_watching's result is ignored because some tests never start; waiting for zero loops keeps
  // a loop thread from outliving the test's app.
  void TearDown() override {
    (void)stop_watching(state);
    EXPECT_TRUE(eventually([] { return running_watch_loops() == 0; }));
  }
  TempDir dir;
  RecordingApp app;
  std::shared_ptr<WatcherState> state = make_watcher_state();
};

}  // namespace

TEST(WatchEventLoop, BurstGivesOneImmediateAndOneTrailingEmission) {
  // The quotes and space check the payload's JSON escaping: /v "quoted" arrives as "/v \"quoted\""
  // inside quotes.
  FedLoop loop("/v \"quoted\"");
  // Waiting past the gate first lets the Create emit at once, unlike the case right after start.
  std::this_thread::sleep_for(kChangeGate + 100ms);
  loop.send(EventKind::Create);
  // The five Modify events span about 200 ms after the first emission and are expected to fold
  // into a single trailing one.
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(40ms);
    loop.send(EventKind::Modify);
  }
  loop.app.wait_for(2, 3s);
  std::this_thread::sleep_for(kChangeGate * 2);  // nothing more comes after the trailing one
  auto events = loop.app.events();
  ASSERT_EQ(events.size(), 2u);
  for (auto& e : events) {
    EXPECT_EQ(e.name, "files:changed");
    EXPECT_EQ(e.payload, "\"/v \\\"quoted\\\"\"");
  }
  expect_spaced(events);
}

TEST(WatchEventLoop, ChangeRightAfterStartWaitsForTheGate) {
  FedLoop loop("/v");
  loop.send(EventKind::Remove);
  ASSERT_EQ(loop.app.wait_for(1, 3s), 1u);
  // A Remove sent right after start is held until the gate, measured from start, has passed.
  EXPECT_GE(loop.app.events()[0].at - loop.started, kChangeGate);
  std::this_thread::sleep_for(kChangeGate * 2);
  EXPECT_EQ(loop.app.events().size(), 1u);
}

TEST(WatchEventLoop, OtherKindsNeverEmit) {
  FedLoop loop("/v");
  std::this_thread::sleep_for(kChangeGate + 100ms);
  // Access, Any and Other produce nothing within three gates; the Modify after them shows the loop
  // was still alive.
  for (auto kind : {EventKind::Access, EventKind::Any, EventKind::Other}) loop.send(kind);
  EXPECT_EQ(loop.app.wait_for(1, kChangeGate * 3), 0u);
  loop.send(EventKind::Modify);
  EXPECT_EQ(loop.app.wait_for(1, 3s), 1u);
}

TEST(WatchEventLoop, QueuedReportsAreHandledBeforeTheThreadEnds) {
  int before = running_watch_loops();
  {
    FedLoop loop("/v");
    std::this_thread::sleep_for(kChangeGate + 100ms);
    loop.send(EventKind::Create);
    // The thread is joined here to check the queued Create was emitted; an empty thread then takes
    // its place, so the destructor's join still has something to join.
    loop.tx.reset();  // the watcher is gone, its last report still waits in the channel
    loop.thread.join();
    loop.thread = std::thread([] {});
    EXPECT_EQ(loop.app.events().size(), 1u);
  }
  EXPECT_EQ(running_watch_loops(), before);
}

TEST(FileEvents, NewHiddenAndMovedInFoldersAreWatched) {
  TempDir dir, outside;
  std::mutex mu;
  std::vector<FileEvent> seen;
  // The callback runs on the watcher's thread, so seen is guarded by mu; only FileEvent reports
  // are kept.
  auto watcher = FileWatcher::create([&](WatchReport r) {
    if (auto* ev = std::get_if<FileEvent>(&r)) {
      std::lock_guard lock(mu);
      seen.push_back(*ev);
    }
  });
  ASSERT_TRUE(watcher.ok()) << watcher.error();
  ASSERT_TRUE((*watcher)->watch_recursive(dir.path()).ok());
  auto saw = [&](const std::string& path, EventKind kind) {
    return eventually([&] {
      std::lock_guard lock(mu);
      for (auto& e : seen)
        if (e.kind == kind && std::find(e.paths.begin(), e.paths.end(), path) != e.paths.end()) return true;
      return false;
    });
  };

  fs::create_directories(dir / "new/deeper");
  dir.write("new/deeper/note.md", "x");
  EXPECT_TRUE(saw(dir / "new/deeper/note.md", EventKind::Create));

  fs::create_directory(dir / ".hidden");
  ASSERT_TRUE(saw(dir / ".hidden", EventKind::Create));
  // The pause gives the watcher time to add a watch on the new folder before anything is written
  // inside it.
  std::this_thread::sleep_for(50ms);
  dir.write(".hidden/later.md", "x");
  EXPECT_TRUE(saw(dir / ".hidden/later.md", EventKind::Modify));

  outside.write("moved/inside.md", "x");
  // A tree moved in from outside is reported as one Create for its folder, and the files it holds
  // are watched from then on.
  fs::rename(outside / "moved", dir / "moved");
  ASSERT_TRUE(saw(dir / "moved", EventKind::Create));
  std::this_thread::sleep_for(50ms);
  dir.write("moved/inside.md", "changed");
  EXPECT_TRUE(saw(dir / "moved/inside.md", EventKind::Modify));

  fs::remove(dir / "new/deeper/note.md");
  EXPECT_TRUE(saw(dir / "new/deeper/note.md", EventKind::Remove));

  auto missing = FileWatcher::create([](WatchReport) {});
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ((*missing)->watch_recursive(dir / "missing").error(), "No such file or directory (os error 2)");
}

TEST_F(Watching, BurstOfWritesOnARealFolder) {
  dir.write("sub/deep/seed.md", "x");
  ASSERT_TRUE(start_watching(app, state, dir.path()).ok());
  std::this_thread::sleep_for(kChangeGate + 100ms);
  // Twenty writes into an existing nested folder still give exactly two emissions.
  for (int i = 0; i < 20; ++i) dir.write("sub/deep/burst" + std::to_string(i) + ".md", "content");
  app.wait_for(2, 5s);
  std::this_thread::sleep_for(kChangeGate * 2);
  auto events = app.events();
  ASSERT_EQ(events.size(), 2u);
  for (auto& e : events) EXPECT_EQ(e.payload, "\"" + dir.path() + "\"");  // the watched folder, not the file
  expect_spaced(events);
}

TEST_F(Watching, FileInAFolderMadeAfterTheStartIsReported) {
  ASSERT_TRUE(start_watching(app, state, dir.path()).ok());
  std::this_thread::sleep_for(kChangeGate + 100ms);
  fs::create_directory(dir / "later");
  ASSERT_GE(app.wait_for(1, 5s), 1u);
  // Waiting past the gate and clearing leaves only the emission caused by the new file.
  std::this_thread::sleep_for(kChangeGate + 100ms);
  app.clear();
  dir.write("later/note.md", "x");
  EXPECT_GE(app.wait_for(1, 5s), 1u);
}

TEST_F(Watching, LinksOutOfTheVaultAreNotWatchedAndLoopsOnlyOnce) {
  // A big tree outside, behind a link: watching it would take a watch per
  // folder from the limit that every program of the user shares.
  ASSERT_EQ(::symlink("/usr", (dir / "out").c_str()), 0);
  dir.write("sub/deeper/note.md", "x");
  ASSERT_EQ(::symlink((dir / "sub").c_str(), (dir / "alias").c_str()), 0);
  fs::create_directory(dir / "loop");
  // Twelve links back to loop and one to the vault root all lead to folders already counted, so
  // none may add a watch.
  for (int i = 0; i < 12; ++i)
    ASSERT_EQ(::symlink((dir / "loop").c_str(), (dir / ("loop/self" + std::to_string(i))).c_str()), 0);
  ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "loop/up").c_str()), 0);
  const std::size_t before = inotify_watches();
  ASSERT_TRUE(start_watching(app, state, dir.path()).ok());
  // The watcher's thread walks the vault before it handles this folder's
  // creation, so the event says the walk is done.
  fs::create_directory(dir / "probe");
  ASSERT_GE(app.wait_for(1, 10s), 1u);
  // The vault, sub, sub/deeper, loop and probe: nothing outside, nothing twice.
  EXPECT_EQ(inotify_watches() - before, 5u);
  app.clear();
  // A write through the inner link lands in sub/deeper, whose watch reports it.
  dir.write("alias/deeper/note.md", "changed");  // through a link inside: watched as sub/deeper
  EXPECT_GE(app.wait_for(1, 5s), 1u);
}

TEST_F(Watching, RestartSwitchesFolderAndStopEndsTheThread) {
  TempDir second;
  // The log lines go to stdout and are checked at the end.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(start_watching(app, state, dir.path()).ok());
  // The second start replaces the first, so the loop count settles at one.
  ASSERT_TRUE(start_watching(app, state, second.path()).ok());
  EXPECT_TRUE(eventually([] { return running_watch_loops() == 1; }));

  auto failed = start_watching(app, state, dir / "missing");
  EXPECT_EQ(failed.error(), "Failed to watch path: No such file or directory (os error 2)");

  std::this_thread::sleep_for(kChangeGate + 100ms);
  dir.write("first.md", "x");
  // The failed start left the watcher on second running, so every payload is second's path even
  // though first.md was written too.
  second.write("second.md", "x");  // the running watcher survived the failed start
  ASSERT_GE(app.wait_for(1, 5s), 1u);
  std::this_thread::sleep_for(kChangeGate + 200ms);
  auto events = app.events();
  for (auto& e : events) EXPECT_EQ(e.payload, "\"" + second.path() + "\"");

  ASSERT_TRUE(stop_watching(state).ok());
  EXPECT_TRUE(eventually([] { return running_watch_loops() == 0; }));
  // Stopping with nothing watched still succeeds and logs "None".
  ASSERT_TRUE(stop_watching(state).ok());
  std::string out = testing::internal::GetCapturedStdout();

  EXPECT_NE(out.find("[FileWatcher] Started watching: " + dir.path() + "\n"), std::string::npos);
  EXPECT_NE(out.find("[FileWatcher] File change detected: [\"" + second.path() + "/second.md\""), std::string::npos);
  EXPECT_NE(out.find("[FileWatcher] Stopped watching: Some(\"" + second.path() + "\")\n"), std::string::npos);
  EXPECT_NE(out.find("[FileWatcher] Stopped watching: None\n"), std::string::npos);
  auto count = [&](const std::string& s) {
    std::size_t n = 0;
    for (auto p = out.find(s); p != std::string::npos; p = out.find(s, p + 1)) ++n;
    return n;
  };
  // Two disconnect lines match the two loops that ended: the one replaced by the restart and the
  // one stopped.
  EXPECT_EQ(count("[FileWatcher] Watcher disconnected, stopping\n"), 2u);
}

// The slot's guard is destroyed while an exception unwinds; both commands must then fail with
// kPoisonedLock, and no loop may be left running.
TEST(WatcherLocks, PoisonedSlotFailsTheCommands) {
  auto state = make_watcher_state();
  try {
    auto slot = state->watched_path.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  RecordingApp app;
  TempDir dir;
  testing::internal::CaptureStdout();
  EXPECT_EQ(stop_watching(state).error(), kPoisonedLock);
  EXPECT_EQ(start_watching(app, state, dir.path()).error(), kPoisonedLock);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(eventually([] { return running_watch_loops() == 0; }));
}

TEST(FileEvents, ChildProcessesInheritNoWatcherDescriptors) {
  TempDir dir;
  auto watcher = FileWatcher::create([](WatchReport) {});
  ASSERT_TRUE(watcher.ok());
  ASSERT_TRUE((*watcher)->watch_recursive(dir.path()).ok());
  // The child shell lists its own descriptors; seeing "/proc/" shows the listing worked, so no
  // inotify or eventfd entry means none crossed into the child.
  FILE* p = ::popen("ls -l /proc/self/fd/ 2>/dev/null", "r");
  std::string listing;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) listing += buf;
  ::pclose(p);
  EXPECT_NE(listing.find("/proc/"), std::string::npos);  // the listing itself worked
  EXPECT_EQ(listing.find("inotify"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("eventfd"), std::string::npos) << listing;
}
