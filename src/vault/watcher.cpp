/*
 * Starts and stops the vault watcher and runs the thread that turns its file-system reports into
 * `files:changed` events. start_watching builds a report channel whose sending end only the
 * platform watcher's handler keeps, opens watched entries through VaultLinks so links out of the
 * vault are refused, stores the watcher in the shared state in place of any previous one, and then
 * detaches a thread running watch_event_loop on the receiving end. That loop spaces its emissions
 * at least kChangeGate apart and stops when the channel reports Disconnected. stop_watching
 * empties both state slots.
 */
#include "vault/watcher.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/commands.hpp"
#include "common/debug_quote.hpp"
#include "json/value.hpp"
#include "vault/vault_links.hpp"

namespace norvu_app_lib {

using norvu::fail;
using norvu::Ok;
using norvu::platform::EventKind;
using norvu::platform::FileEvent;
using norvu::platform::FileWatcher;
using norvu::platform::ReportChannel;
using norvu::platform::WatchError;
using norvu::platform::WatchReport;
using Clock = std::chrono::steady_clock;

namespace {

// Raised when a loop starts and lowered after it leaves; running_watch_loops reads it.
std::atomic<int> g_running_loops{0};

// The newline is joined to the text so the line goes out in one fwrite, and the flush makes it
// appear at once even when the stream is buffered.
void console_line(std::FILE* to, const std::string& line) {
  std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), to);
  std::fflush(to);
}

// For example {"a", "b"} gives [ followed by the two debug-quoted paths joined by ", " and then ];
// an empty list gives "[]".
std::string debug_list(const std::vector<std::string>& paths) {
  std::string out = "[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i) out += ", ";
    out += norvu::debug_quoted(paths[i]);
  }
  return out + "]";
}

// Any other kind of event is dropped by the loop without being reported or held.
bool qualifies(EventKind kind) {
  return kind == EventKind::Create || kind == EventKind::Modify || kind == EventKind::Remove;
}

}  // namespace

int running_watch_loops() { return g_running_loops.load(); }

void watch_event_loop(ReportChannel::Receiver rx, norvu::AppHandle& app, std::string path) {
  g_running_loops.fetch_add(1);
  std::string payload;
  // Encoded once: every emission sends the watched path, not the paths that changed.
  norvu::json::write_string(payload, path);
  // Starting the gate here means a change within 500 ms of the loop's start is held, not reported
  // at once.
  Clock::time_point last = Clock::now();
  // A qualifying change that came inside the gate: reported when the gate opens.
  std::optional<std::vector<std::string>> held;

  auto report = [&](const std::vector<std::string>& paths) {
    console_line(stdout, "[FileWatcher] File change detected: " + debug_list(paths));
    (void)app.emit("files:changed", payload);
    // Taken after the emit, so two emissions are never closer than the gate.
    last = Clock::now();
  };

  for (;;) {
    Clock::duration wait = std::chrono::seconds(1);
    // With changes held, wait only until the gate reopens, kept between zero and one second: last
    // 200 ms ago gives a 300 ms wait.
    if (held) wait = std::clamp<Clock::duration>(last + kChangeGate - Clock::now(), Clock::duration::zero(), wait);
    WatchReport r;
    auto got = rx.recv_for(wait, r);
    if (got == ReportChannel::Recv::Disconnected) break;
    if (got == ReportChannel::Recv::Value) {
      if (auto* ev = std::get_if<FileEvent>(&r)) {
        if (qualifies(ev->kind)) {
          // Gate open: the held list is dropped, since this event's paths are reported now.
          if (Clock::now() - last >= kChangeGate) {
            held.reset();
            report(ev->paths);
          } else {
            // Replaces any earlier held list, so the trailing report prints only the latest
            // event's paths.
            held = ev->paths;
          }
        }
      } else {
        // The report is either a FileEvent or a WatchError; errors are only logged, never emitted.
        const auto& err = std::get<WatchError>(r);
        console_line(stderr, "[FileWatcher] Watch error: Error { message: " + norvu::debug_quoted(err.message) +
                                 ", paths: " + debug_list(err.paths) + " }");
      }
    }
    // Runs after every receive, timeouts included, so held changes go out once the gate has
    // passed.
    if (held && Clock::now() - last >= kChangeGate) {
      auto paths = std::move(*held);
      held.reset();
      report(paths);
    }
  }
  console_line(stdout, "[FileWatcher] Watcher disconnected, stopping");
  g_running_loops.fetch_sub(1);
}

Status start_watching(AppHandle& app, std::shared_ptr<WatcherState> state, const std::string& path) {
  auto [tx, rx] = ReportChannel::make();
  // Shared so the copied handler lambda can hold the sender.
  std::shared_ptr<ReportChannel::Sender> sender(std::move(tx));
  // The walks' own link rule: a link out of the vault (to /, say) would take
  // watches from the per-user limit that every program of the user shares.
  auto links = std::make_shared<const norvu::vault::VaultLinks>(path);
  auto watcher = FileWatcher::create(
      [sender](WatchReport r) { sender->send(std::move(r)); },
      [links](int dir_fd, const char* name, const std::string& at, int flags) {
        return links->open_entry(dir_fd, name, at, flags);
      });
  sender.reset();  // the watcher's handler now holds the only sending end
  // An early return here or on the next line leaves the state slots, and any running watcher,
  // unchanged.
  if (!watcher) return fail("Failed to create watcher: " + watcher.error());
  if (auto st = (*watcher)->watch_recursive(path); !st) return fail("Failed to watch path: " + st.error());
  {
    // `watcher` is locked before `watched_path`, the order WatcherState asks of code that needs
    // both.
    auto slot = state->watcher.lock();
    if (slot.poisoned()) return fail(kPoisonedLock);
    *slot = std::move(*watcher);  // the old watcher goes here, which ends its thread
    auto watched = state->watched_path.lock();
    if (watched.poisoned()) return fail(kPoisonedLock);
    *watched = path;
  }
  try {
    // `app` is passed by reference, so it must outlive the detached thread; `rx` moves into it.
    std::thread(watch_event_loop, std::move(rx), std::ref(app), path).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    // A failed spawn ends the process instead of returning an error.
    std::abort();
  }
  console_line(stdout, "[FileWatcher] Started watching: " + path);
  return Ok();
}

// Destroying the watcher drops the handler holding the sender, so the loop is left to see
// Disconnected.
Status stop_watching(std::shared_ptr<WatcherState> state) {
  auto slot = state->watcher.lock();
  if (slot.poisoned()) return fail(kPoisonedLock);
  slot->reset();
  auto watched = state->watched_path.lock();
  if (watched.poisoned()) return fail(kPoisonedLock);
  // Nothing being watched still returns Ok and logs None.
  std::optional<std::string> taken = std::exchange(*watched, std::nullopt);
  console_line(stdout,
               "[FileWatcher] Stopped watching: " + (taken ? "Some(" + norvu::debug_quoted(*taken) + ")" : "None"));
  return Ok();
}

std::shared_ptr<WatcherState> make_watcher_state() { return std::make_shared<WatcherState>(); }

}  // namespace norvu_app_lib
