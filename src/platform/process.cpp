/*
 * Starts and tracks child processes with posix_spawnp. spawn checks the texts, plans each standard
 * stream, closes every other descriptor, resets signals and opens a pidfd for the new pid. Child
 * then signals and collects the process through that pidfd when the kernel offers one, or through
 * the raw pid otherwise. run_capture starts a child, registered in a ChildSet when one is given,
 * drains its piped output without blocking until it ends or the deadline passes, and removes it
 * from the set on every return. ChildSet::end takes the same mutex that guards collection, so it
 * never kills a pid that was collected at the same time.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "common/os_error.hpp"

extern char** environ;

namespace norvu::platform {

namespace {

#ifndef PIDFD_SIGNAL_PROCESS_GROUP
// Used by signal_group, which falls back to killpg when the kernel rejects it with EINVAL.
constexpr unsigned int PIDFD_SIGNAL_PROCESS_GROUP = 1u << 2;
#endif

// A failure returns -1; spawn then leaves pidfd_ empty, and Child falls back to the plain pid.
int sys_pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int sys_pidfd_send_signal(int pidfd, int sig, unsigned int flags) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, flags));
}

// RAII for the spawn attribute and file action objects.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool have_actions = false;
  bool have_attr = false;
  ~SpawnSetup() {
    if (have_actions) posix_spawn_file_actions_destroy(&actions);
    if (have_attr) posix_spawnattr_destroy(&attr);
  }
};

// Both ends carry O_CLOEXEC, so our ends never leak into other children. The child still gets its
// end, because dup2 onto 0, 1 or 2 clears the flag on the copy.
Status make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(last_os_error());
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return Ok();
}

}  // namespace

// Changes this process only. Spawned children still start with SIGPIPE at its default, because
// spawn resets every signal.
void ignore_sigpipe() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGPIPE, &sa, nullptr);
}

// The moved-from Child is left with pid -1 and marked reaped, so none of its methods can act on
// the process this one now owns.
Child::Child(Child&& o) noexcept
    : stdin_pipe(std::move(o.stdin_pipe)),
      stdout_pipe(std::move(o.stdout_pipe)),
      stderr_pipe(std::move(o.stderr_pipe)),
      pid_(o.pid_),
      own_group_(o.own_group_),
      reaped_(o.reaped_),
      pidfd_(std::move(o.pidfd_)) {
  o.pid_ = -1;
  o.reaped_ = true;
}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    stdin_pipe = std::move(o.stdin_pipe);
    stdout_pipe = std::move(o.stdout_pipe);
    stderr_pipe = std::move(o.stderr_pipe);
    pid_ = o.pid_;
    own_group_ = o.own_group_;
    reaped_ = o.reaped_;
    pidfd_ = std::move(o.pidfd_);
    o.pid_ = -1;
    o.reaped_ = true;
  }
  return *this;
}

Child::~Child() = default;

Status Child::signal(int sig) const {
  // A collected child is refused with ESRCH instead of being signalled, because its pid may
  // already belong to another process.
  if (pid_ <= 0 || reaped_) return fail(os_error(ESRCH));
  if (pidfd_) {
    if (sys_pidfd_send_signal(pidfd_.get(), sig, 0) == 0) return Ok();
    return fail(last_os_error());
  }
  if (::kill(pid_, sig) == 0) return Ok();
  return fail(last_os_error());
}

Status Child::signal_group(int sig) const {
  if (!own_group_) return signal(sig);
  if (pid_ <= 0) return fail(os_error(ESRCH));
  if (pidfd_) {
    // The pidfd names the group's struct pid, which stays valid for as long
    // as any member lives, whether or not the leader has been collected.
    if (sys_pidfd_send_signal(pidfd_.get(), sig, PIDFD_SIGNAL_PROCESS_GROUP) == 0) return Ok();
    // EINVAL means the kernel lacks the group flag; any other failure is final.
    if (errno != EINVAL) return fail(last_os_error());
  }
  // Older kernel: the group id is still ours while the leader is not
  // collected, and we collect it only ourselves.
  if (reaped_) return fail(os_error(ESRCH));
  if (::killpg(pid_, sig) == 0) return Ok();
  return fail(last_os_error());
}

Result<int> Child::wait() {
  if (pid_ <= 0 || reaped_) return fail(os_error(ECHILD));
  int status = 0;
  // Retries on EINTR. Any other failure, such as ECHILD when the child was collected elsewhere,
  // still marks it reaped so it is never waited for or signalled again.
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno == EINTR) continue;
    int e = errno;
    reaped_ = true;
    return fail(os_error(e));
  }
  reaped_ = true;
  return status;
}

Result<std::optional<int>> Child::wait_for(std::chrono::milliseconds limit) {
  if (pid_ <= 0 || reaped_) return fail(os_error(ECHILD));
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      return std::optional<int>(status);
    }
    if (r < 0 && errno != EINTR) {
      int e = errno;
      reaped_ = true;
      return fail(os_error(e));
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::optional<int>();
    // The extra millisecond keeps a remainder that rounds down from ending the wait early: 0.4 ms
    // left becomes 1 ms, not 0. The poll or sleep result is ignored, because the loop checks
    // waitpid again.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    if (pidfd_) {
      struct pollfd p {
        pidfd_.get(), POLLIN, 0
      };
      ::poll(&p, 1, static_cast<int>(left));
    } else {
      ::usleep(static_cast<useconds_t>(std::min<long long>(left, 10) * 1000));
    }
  }
}

void Child::reap_detached() {
  if (pid_ <= 0 || reaped_) return;
  pid_t pid = pid_;
  // Marked before the thread starts, so signal() and wait() refuse the child from here on.
  reaped_ = true;
  try {
    std::thread([pid] {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // No thread: the zombie stays until we exit.
  }
}

Result<Child> spawn(const SpawnOptions& options) {
  // The child would see each text cut at its first NUL: "abc\0--flag" as
  // "abc", a working folder as its prefix. Refused instead.
  auto nul = [](std::string_view s) { return s.find('\0') != std::string_view::npos; };
  bool bad_text = nul(options.program);
  for (const auto& a : options.args) bad_text = bad_text || nul(a);
  if (options.env)
    for (const auto& kv : *options.env) bad_text = bad_text || nul(kv);
  if (bad_text) return fail(std::string("argument contained an unexpected NUL byte"));
  if (options.cwd && nul(options.cwd->native())) return fail(std::string("file name contained an unexpected NUL byte"));

  // Both spawn objects are released by setup's destructor on every return below.
  SpawnSetup setup;
  if (int e = posix_spawn_file_actions_init(&setup.actions)) return fail(os_error(e));
  setup.have_actions = true;
  if (int e = posix_spawnattr_init(&setup.attr)) return fail(os_error(e));
  setup.have_attr = true;

  Child child;
  // Child-side ends; closed in the parent when this function returns.
  UniqueFd child_in, child_out, child_err;

  // The child reads stdin, so it gets the read end there and the write end for stdout and stderr.
  // Its end is duplicated onto `target` in the child; the parent's copy, `theirs`, closes when
  // spawn returns.
  auto plan = [&](Stdio mode, int target, UniqueFd& ours, UniqueFd& theirs, bool child_reads) -> Status {
    switch (mode) {
      case Stdio::Inherit:
        return Ok();
      case Stdio::Null:
        if (int e = posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null",
                                                     child_reads ? O_RDONLY : O_WRONLY, 0))
          return fail(os_error(e));
        return Ok();
      case Stdio::Pipe: {
        Status s = child_reads ? make_pipe(theirs, ours) : make_pipe(ours, theirs);
        if (!s) return s;
        if (int e = posix_spawn_file_actions_adddup2(&setup.actions, theirs.get(), target)) return fail(os_error(e));
        return Ok();
      }
    }
    return Ok();
  };
  if (Status s = plan(options.stdin_mode, 0, child.stdin_pipe, child_in, true); !s) return fail(s.error());
  if (Status s = plan(options.stdout_mode, 1, child.stdout_pipe, child_out, false); !s) return fail(s.error());
  if (Status s = plan(options.stderr_mode, 2, child.stderr_pipe, child_err, false); !s) return fail(s.error());
  // Nothing else of ours reaches the child, whatever its close-on-exec flag.
  if (int e = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3)) return fail(os_error(e));
  if (options.cwd) {
    if (int e = posix_spawn_file_actions_addchdir_np(&setup.actions, options.cwd->c_str())) return fail(os_error(e));
  }

  // Every signal is reset to its default and none is blocked in the child, whatever this process
  // ignores or blocks, such as SIGPIPE after ignore_sigpipe.
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  if (options.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group id 0 gives the child a new group whose id equals its pid, which signal_group relies on
    // through killpg(pid_).
    posix_spawnattr_setpgroup(&setup.attr, 0);
  }
  posix_spawnattr_setflags(&setup.attr, flags);

  std::vector<char*> argv;
  argv.reserve(options.args.size() + 2);
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> envp;
  // Without options.env, the child inherits this process's environment as it is at spawn time.
  char** env = environ;
  if (options.env) {
    envp.reserve(options.env->size() + 1);
    for (const auto& kv : *options.env) envp.push_back(const_cast<char*>(kv.c_str()));
    envp.push_back(nullptr);
    env = envp.data();
  }

  pid_t pid = -1;
  if (int e = posix_spawnp(&pid, options.program.c_str(), &setup.actions, &setup.attr, argv.data(), env))
    return fail(os_error(e));
  child.pid_ = pid;
  child.own_group_ = options.new_process_group;
  // Not collected yet, so the id cannot have been reused.
  int pfd = sys_pidfd_open(pid);
  if (pfd >= 0) child.pidfd_.reset(pfd);
  return child;
}

// A friend of both Child and ChildSet, so run_capture can mark a child reaped and use the set's
// members without them becoming public.
struct RunCapture {
  static void mark_reaped(Child& c) { c.reaped_ = true; }

  // Holds the set's lock while a child of it is collected, so end() never
  // signals an id that has been collected (and may have been reused).
  static std::unique_lock<std::mutex> collecting(ChildSet* set) {
    return set != nullptr ? std::unique_lock<std::mutex>(set->mutex_) : std::unique_lock<std::mutex>();
  }

  // Starts the child as one of `set` (when given); refused once it has ended.
  static Status start(const SpawnOptions& options, ChildSet* set, Child& child) {
    // The lock covers the ended_ check, the spawn and the push, so end() cannot run between them
    // and miss a child that has just started.
    auto lock = collecting(set);
    if (set != nullptr && set->ended_) return fail(std::string("not started: the application is quitting"));
    auto started = spawn(options);
    if (!started) return fail(started.error());
    child = std::move(started.value());
    // The set holds the caller's Child by address; run_capture's Leave guard removes it before
    // that object goes away.
    if (set != nullptr) set->running_.push_back(&child);
    return Ok();
  }
  static void remove(ChildSet* set, const Child& child) {
    if (set == nullptr) return;
    std::lock_guard<std::mutex> lock(set->mutex_);
    std::erase(set->running_, &child);
    // Wakes end(), which is waiting for running_ to become empty.
    set->gone_.notify_all();
  }
};

void ChildSet::end(std::chrono::milliseconds limit) {
  // Kills only children not yet collected, then waits, with the lock released inside wait_for,
  // until each run_capture has removed its child or `limit` passes.
  std::unique_lock<std::mutex> lock(mutex_);
  ended_ = true;
  for (const Child* c : running_)
    if (!c->reaped_) (void)c->signal_group(SIGKILL);
  gone_.wait_for(lock, limit, [this] { return running_.empty(); });
}

ChildSet& app_children() {
  // Never destroyed: threads still running at exit may reach it.
  static auto* set = new ChildSet;
  return *set;
}

// A timed-out run never counts as exited, even when its wait status says so.
bool RunOutput::exited() const { return !timed_out && WIFEXITED(wait_status); }

int RunOutput::exit_code() const { return exited() ? WEXITSTATUS(wait_status) : -1; }

Result<RunOutput> run_capture(const SpawnOptions& options, std::chrono::milliseconds limit, std::size_t capture_limit) {
  SpawnOptions opts = options;
  // Nothing is fed to the child, so a requested stdin pipe becomes /dev/null and the child reads
  // end of input at once.
  if (opts.stdin_mode == Stdio::Pipe) opts.stdin_mode = Stdio::Null;
  ChildSet* set = opts.end_with;
  Child child;
  if (Status st = RunCapture::start(opts, set, child); !st) return fail(st.error());
  // Removes the child from the set on every return, including the failure return after poll.
  struct Leave {
    ChildSet* set;
    const Child& child;
    ~Leave() { RunCapture::remove(set, child); }
  } leave{set, child};
  RunOutput out;

  // Non-blocking, so the read loop below drains a pipe until EAGAIN without stalling on a
  // descendant that keeps the write end open.
  for (UniqueFd* fd : {&child.stdout_pipe, &child.stderr_pipe})
    if (*fd) ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);

  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool exited = false;
  char buf[8192];
  for (;;) {
    if (!exited) {
      // The set's lock is held across waitpid and mark_reaped, so end() sees either a live pid or
      // a child marked reaped, never a collected one not yet marked.
      auto collecting = RunCapture::collecting(set);
      int status = 0;
      pid_t r = ::waitpid(child.pid(), &status, WNOHANG);
      if (r == child.pid()) {
        exited = true;
        out.wait_status = status;
        RunCapture::mark_reaped(child);
      } else if (r < 0 && errno != EINTR) {
        exited = true;  // collected elsewhere; nothing more to learn
        out.wait_status = -1;
        RunCapture::mark_reaped(child);
      }
    }
    // Stops once the process is collected and neither pipe is still open, whether it reached end
    // of stream or was never a pipe.
    if (exited && !child.stdout_pipe && !child.stderr_pipe) break;

    struct pollfd fds[3];
    nfds_t n = 0;
    UniqueFd* owners[2];
    std::string* sinks[2];
    if (child.stdout_pipe) {
      owners[n] = &child.stdout_pipe;
      sinks[n] = &out.out;
      fds[n++] = {child.stdout_pipe.get(), POLLIN, 0};
    }
    if (child.stderr_pipe) {
      owners[n] = &child.stderr_pipe;
      sinks[n] = &out.err;
      fds[n++] = {child.stderr_pipe.get(), POLLIN, 0};
    }
    nfds_t pipes = n;
    // The pidfd is watched only while the process is uncollected; it turns readable when the
    // process ends, which wakes poll early.
    bool watch_pid = !exited && child.pidfd() >= 0;
    if (watch_pid) fds[n++] = {child.pidfd(), POLLIN, 0};

    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      if (!exited) {
        // Killed with its group and collected under the set's lock; if wait fails, wait_status
        // keeps its value of 0.
        auto collecting = RunCapture::collecting(set);
        (void)child.signal_group(SIGKILL);
        auto st = child.wait();
        if (st) out.wait_status = *st;
        out.timed_out = true;
      }
      break;
    }
    long long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    // Once the process has ended, what it wrote is already in the pipes;
    // a descendant holding them open does not keep us here.
    long long wait_ms = exited ? std::min<long long>(left, 50) : (watch_pid ? left : std::min<long long>(left, 10));
    // With a pidfd, poll may wait the whole remaining time; without one it waits at most 10 ms
    // between waitpid checks, and after exit at most 50 ms for more output. For example, 3 s left
    // without a pidfd gives a 10 ms wait.
    int pr = ::poll(fds, n, static_cast<int>(wait_ms));
    if (pr < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    // After exit, 50 ms with no output ends the capture even if a descendant still holds a pipe
    // open.
    if (pr == 0 && exited) break;
    for (nfds_t i = 0; i < pipes; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      for (;;) {
        ssize_t r = ::read(owners[i]->get(), buf, sizeof buf);
        if (r > 0) {
          // Bytes past capture_limit are read but discarded, so the pipe stays drained and the
          // child is not held up by a full pipe. With a limit of 10 and 8 bytes kept, a 5-byte
          // read appends 2.
          std::size_t room = capture_limit > sinks[i]->size() ? capture_limit - sinks[i]->size() : 0;
          sinks[i]->append(buf, std::min<std::size_t>(room, static_cast<std::size_t>(r)));
          continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == EAGAIN) break;
        owners[i]->reset();  // end of stream or a real failure
        break;
      }
    }
  }
  // A killed child still returns what it wrote; only a poll failure makes the run fail.
  return out;
}

}  // namespace norvu::platform
