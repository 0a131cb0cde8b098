// Child processes: posix_spawnp with close-on-exec pipes, an optional
// process group of its own, default signal dispositions and an empty signal
// mask in the child, and a pidfd so signals never reach a reused process id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "platform/fd.hpp"

namespace norvu::platform {

// Ignore SIGPIPE for the whole process, so writing to a child that has
// ended fails with EPIPE instead of killing us. Idempotent.
void ignore_sigpipe();

class Child;

// Children that must not outlive something (the application): run_capture
// keeps a child given such a set in it for as long as it runs, and end()
// kills each one with its group and waits until it is collected. After
// end(), run_capture starts no child for the set.
class ChildSet {
 public:
  // Waits at most `limit` for the children to be collected.
  void end(std::chrono::milliseconds limit);

 private:
  friend struct RunCapture;
  std::mutex mutex_;  // also held while run_capture collects one of them
  std::condition_variable gone_;
  bool ended_ = false;
  std::vector<const Child*> running_;
};

// The children that end when the application quits.
ChildSet& app_children();

enum class Stdio {
  Inherit,  // the parent's descriptor
  Null,     // /dev/null
  Pipe,     // a new pipe; our end is handed back in Child
};

struct SpawnOptions {
  // Looked up through PATH when it holds no '/'.
  std::string program;
  // Arguments after argv[0] (argv[0] is `program`).
  std::vector<std::string> args;
  // Working directory of the child; the parent's when absent.
  std::optional<std::filesystem::path> cwd;
  // Complete environment ("KEY=value"); the parent's when absent.
  std::optional<std::vector<std::string>> env;
  Stdio stdin_mode = Stdio::Inherit;
  Stdio stdout_mode = Stdio::Inherit;
  Stdio stderr_mode = Stdio::Inherit;
  // Start the child as the leader of a process group of its own, so the
  // whole tree it starts can be signalled at once.
  bool new_process_group = false;
  // run_capture only: the child is ended with this set.
  ChildSet* end_with = nullptr;
};

// A started child. Destroying it closes the pipe ends it still holds; it
// neither signals nor waits for the process (call wait() or reap_detached()).
class Child {
 public:
  Child() = default;
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  bool own_group() const { return own_group_; }
  // Readable once the process has ended; -1 when the kernel has no pidfds.
  int pidfd() const { return pidfd_.get(); }

  // Our ends of the pipes asked for; take them with std::move.
  UniqueFd stdin_pipe;
  UniqueFd stdout_pipe;
  UniqueFd stderr_pipe;

  // Signal the process itself.
  Status signal(int sig) const;
  // Signal its whole process group (falls back to the process alone when it
  // was not started with a group of its own).
  Status signal_group(int sig) const;

  // Blocks until the process ends and collects it; returns the wait status.
  // Fails after it has been collected once.
  Result<int> wait();
  // As wait(), but gives up after `limit`; nullopt when it is still running.
  Result<std::optional<int>> wait_for(std::chrono::milliseconds limit);
  // Hands the collection to a detached thread, so no zombie stays behind.
  void reap_detached();

 private:
  friend Result<Child> spawn(const SpawnOptions& options);
  friend struct RunCapture;
  friend class ChildSet;
  pid_t pid_ = -1;
  bool own_group_ = false;
  bool reaped_ = false;
  UniqueFd pidfd_;
};

// Starts the child. Fails with the os_error text ("No such file or directory
// (os error 2)"), for instance when the program or the working directory is
// missing; the caller adds what it was starting.
Result<Child> spawn(const SpawnOptions& options);

struct RunOutput {
  bool timed_out = false;  // killed (with its group) at the limit
  int wait_status = 0;     // as waitpid reports it
  std::string out;         // captured when stdout_mode is Pipe
  std::string err;         // captured when stderr_mode is Pipe

  bool exited() const;
  // Exit code when it exited normally, else -1.
  int exit_code() const;
};

// Runs a child to its end, feeding nothing and capturing whichever of its
// outputs are pipes, with a time limit. At the limit the child (and its
// group, when it has one) is killed and collected; `timed_out` is set.
// Output beyond `capture_limit` bytes per stream is read and dropped.
Result<RunOutput> run_capture(const SpawnOptions& options, std::chrono::milliseconds limit,
                              std::size_t capture_limit = 16 * 1024 * 1024);

}  // namespace norvu::platform
