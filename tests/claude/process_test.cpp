// The spawning layer on real children (sh, sleep).
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using norvu::platform::run_capture;
using norvu::platform::spawn;
using norvu::platform::SpawnOptions;
using norvu::platform::Stdio;

namespace {

SpawnOptions sh(std::string script) {
  SpawnOptions o;
  o.program = "sh";
  o.args = {"-c", std::move(script)};
  o.stdin_mode = Stdio::Null;
  o.stdout_mode = Stdio::Pipe;
  o.stderr_mode = Stdio::Pipe;
  return o;
}

}  // namespace

TEST(Process, CapturesBothStreamsAndExitCode) {
  auto r = run_capture(sh("printf out; printf err >&2; exit 3"), 30s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");
  EXPECT_TRUE(r->exited());
  EXPECT_EQ(r->exit_code(), 3);
}

TEST(Process, ChildStartsWithDefaultSignalsEmptyMaskAndOnlyItsStdio) {
  norvu::platform::ignore_sigpipe();
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  // A descriptor of ours without close-on-exec must not reach the child.
  int leaky[2];
  ASSERT_EQ(pipe(leaky), 0);
  auto r = run_capture(sh("grep -E '^Sig(Ign|Blk)' /proc/self/status; ls /proc/self/fd"), 30s);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(leaky[0]);
  close(leaky[1]);
  ASSERT_TRUE(r) << r.error();
  auto mask = [&](const char* name) {
    auto at = r->out.find(name);
    return at == std::string::npos ? ~0ull : std::stoull(r->out.substr(at + 8, 16), nullptr, 16);
  };
  // glibc's spawn leaves its two internal signals (32, 33) ignored; every
  // signal a program can name is at its default.
  EXPECT_EQ(mask("SigIgn:\t") & ~0x180000000ull, 0u) << r->out;
  EXPECT_EQ(mask("SigBlk:\t"), 0u) << r->out;
  // ls itself holds one descriptor for the directory it reads.
  EXPECT_EQ(r->out.substr(r->out.find("\n0\n")), "\n0\n1\n2\n3\n") << r->out;
}

TEST(Process, MissingProgramOrFolderFailsWithOsText) {
  SpawnOptions o = sh("true");
  o.program = "norvu-no-such-program";
  auto a = spawn(o);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), "No such file or directory (os error 2)");

  SpawnOptions b = sh("true");
  b.cwd = "/nonexistent/norvu/folder";
  auto c = spawn(b);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "No such file or directory (os error 2)");
}

TEST(Process, TimeLimitKillsTheWholeGroup) {
  SpawnOptions o = sh("sleep 300 & echo $!; wait");
  o.new_process_group = true;
  auto r = run_capture(o, 500ms);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->timed_out);
  EXPECT_FALSE(r->exited());
  pid_t grandchild = std::stoi(r->out);
  // Killed with the group; collected by init once its parent is gone.
  for (int i = 0; i < 200 && kill(grandchild, 0) == 0; ++i) usleep(20000);
  EXPECT_NE(kill(grandchild, 0), 0);
}

TEST(Process, EndedLeaderWithDescendantHoldingThePipeReturns) {
  // The descendant keeps stdout open far beyond the limit; the run still
  // reports the leader's exit and what it wrote.
  SpawnOptions o = sh("echo hi; sleep 300 & exit 0");
  o.new_process_group = true;
  auto r = run_capture(o, 60s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->exit_code(), 0);
  EXPECT_EQ(r->out, "hi\n");
}

TEST(Process, PipesWaitAndGroupSignal) {
  SpawnOptions o;
  o.program = "cat";
  o.stdin_mode = Stdio::Pipe;
  o.stdout_mode = Stdio::Pipe;
  o.new_process_group = true;
  auto c = spawn(o);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(getpgid(c->pid()), c->pid());
  ASSERT_TRUE(norvu::platform::write_all(c->stdin_pipe.get(), "abc"));
  c->stdin_pipe.reset();
  char buf[16];
  EXPECT_EQ(read(c->stdout_pipe.get(), buf, sizeof buf), 3);
  auto st = c->wait();
  ASSERT_TRUE(st) << st.error();
  EXPECT_TRUE(WIFEXITED(*st));
  // Collected: signalling must not reach whatever reuses the id.
  EXPECT_FALSE(c->signal(SIGKILL));
}

TEST(Process, EndingASetKillsItsRunningChildrenWithTheirGroupsAndStartsNoMore) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "norvu-childset-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::filesystem::path dir = tmpl;
  const std::filesystem::path pids = dir / "pids", late = dir / "late";

  norvu::platform::ChildSet set;
  SpawnOptions o = sh("sleep 300 & echo $$ $! > " + pids.string() + ".part && mv " + pids.string() + ".part " +
                      pids.string() + "; wait");
  o.new_process_group = true;
  o.end_with = &set;
  norvu::Result<norvu::platform::RunOutput> run = norvu::fail(std::string("not run"));
  std::thread runner([&] { run = run_capture(o, 300s); });
  for (int i = 0; i < 6000 && !std::filesystem::exists(pids); ++i) usleep(10000);
  if (!std::filesystem::exists(pids)) {
    set.end(60s);
    runner.join();
    FAIL() << "the child never started";
  }
  pid_t leader = 0, grandchild = 0;
  std::ifstream(pids) >> leader >> grandchild;

  set.end(60s);
  // Collected by the time end() returns: not even a zombie is left.
  EXPECT_NE(kill(leader, 0), 0);
  runner.join();
  ASSERT_TRUE(run) << run.error();
  EXPECT_FALSE(run->timed_out);
  EXPECT_TRUE(WIFSIGNALED(run->wait_status) && WTERMSIG(run->wait_status) == SIGKILL);
  // Killed with the group; collected by init once its parent is gone.
  for (int i = 0; i < 200 && kill(grandchild, 0) == 0; ++i) usleep(20000);
  EXPECT_NE(kill(grandchild, 0), 0);

  SpawnOptions after = sh("touch " + late.string());
  after.end_with = &set;
  auto refused = run_capture(after, 30s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "not started: the application is quitting");
  EXPECT_FALSE(std::filesystem::exists(late));
  std::filesystem::remove_all(dir);
}
