/*
 * Tests run_claude_setup and open_login. Each setup test puts a fake terminal script in a private
 * bin folder on PATH, points HOME at a temporary folder and reads back what the terminal recorded:
 * setup writes $HOME/.norvu/install.sh with mode 0755 and starts the terminal with a separator,
 * bash -c, an inner command and the script path. The tests do not assume the terminal has finished
 * when run_claude_setup returns, so they poll the log or a marker file. Failures come back as a
 * Status whose text names the step that failed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/commands.hpp"
#include "claude/setup.hpp"
#include "support/fake_app.hpp"
#include "support/test_files.hpp"

namespace fs = std::filesystem;
using norvu::testing::ScopedEnv;
using norvu::testing::slurp;
using norvu::testing::spit;
using norvu::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The script path arrives as $1, with "bash" as $0, so it is never spliced into the command text;
// read then waits for Enter so the window stays open.
const std::string kInner = "bash \"$1\"; read -r -p 'Press Enter to continue...'";

// A terminal stand-in: writes each argument as one NUL-ended record to
// $FAKE_TERMINAL_LOG and, with FAKE_TERMINAL_RUN=1, runs what it was given.
void make_fake_terminal(const fs::path& bin, const std::string& name) {
  fs::create_directories(bin);
  const fs::path p = bin / name;
  // Each start appends its arguments, each ended by NUL, then one newline, which is the shape
  // recorded() parses; with RUN=1, shift drops the separator (-e or --), the rest runs with stdin
  // from /dev/null so the script's read returns at once, and .done is touched afterwards.
  spit(p,
       "#!/bin/bash\n"
       "printf '%s\\0' \"$@\" >> \"$FAKE_TERMINAL_LOG\"\n"
       "printf '\\n' >> \"$FAKE_TERMINAL_LOG\"\n"
       "if [ \"$FAKE_TERMINAL_RUN\" = 1 ]; then\n"
       "  shift\n"
       "  \"$@\" < /dev/null > \"$FAKE_TERMINAL_LOG.out\" 2>&1\n"
       "  touch \"$FAKE_TERMINAL_LOG.done\"\n"
       "fi\n");
  // The execute bits let setup start the file by name through PATH.
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// The argument lists the fake terminal recorded, one per start.
std::vector<std::vector<std::string>> recorded(const fs::path& log) {
  std::vector<std::vector<std::string>> starts;
  // No log means nothing has started yet.
  if (!fs::exists(log)) return starts;
  std::string text = slurp(log);
  std::vector<std::string> args;
  std::string cur;
  // A NUL ends an argument and a newline while no argument is being built ends a start, so
  // "-e\0bash\0\n" gives one start ["-e","bash"]; a newline inside an argument stays part of it.
  for (char c : text) {
    if (c == '\0') {
      args.push_back(cur);
      cur.clear();
    } else if (c == '\n' && cur.empty()) {
      starts.push_back(args);
      args.clear();
    } else {
      cur.push_back(c);
    }
  }
  return starts;
}

// Waits until the fake terminal has recorded `n` complete starts.
size_t wait_for_starts(const fs::path& log, size_t n) {
  // Polls up to 600 times at 50 ms, about 30 seconds, and returns the count reached so the caller
  // can assert on it.
  for (int i = 0; i < 600 && recorded(log).size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return recorded(log).size();
}

bool wait_for_file(const fs::path& p) {
  // Same bound as wait_for_starts: about 30 seconds.
  for (int i = 0; i < 600 && !fs::exists(p); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return fs::exists(p);
}

class Setup : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path bin = tmp.path() / "bin";
  fs::path log = tmp.path() / "terminal.log";
  // Optional so tests can set variables late or replace them: emplace destroys the current
  // ScopedEnv first, restoring the earlier value, before the new one records it and sets its own.
  std::optional<ScopedEnv> path_env, log_env, run_env, home_env;

  void use_home(const fs::path& home) {
    fs::create_directories(home);
    home_env.emplace("HOME", home.c_str());
  }
  void use_path(const std::string& path) {
    // PATH and the log location are set together because every fake terminal start writes to
    // FAKE_TERMINAL_LOG.
    path_env.emplace("PATH", path.c_str());
    log_env.emplace("FAKE_TERMINAL_LOG", log.c_str());
  }
};

TEST_F(Setup, WritesTheScriptAndHandsItsPathToTheTerminal) {
  // Quotes, a backslash, a command substitution and a space in the home path.
  const fs::path home = tmp.path() / "we\"ird\\ $(touch pwned) 'home'";
  use_home(home);
  make_fake_terminal(bin, "x-terminal-emulator");
  // The fake claude lets the script find an installed, signed-in tool and end.
  fs::create_directories(home / ".claude");
  fs::create_symlink(fs::path(NORVU_SOURCE_DIR) / "tests/fake-claude/claude", bin / "claude");
  // bin comes first so the fake terminal and tool win over any system ones, while the rest of PATH
  // still supplies bash and touch.
  use_path(bin.string() + ":" + std::getenv("PATH"));
  ScopedEnv run("FAKE_TERMINAL_RUN", "1");
  ScopedEnv auth("FAKE_CLAUDE_AUTH_STDOUT", "Authenticated");

  ASSERT_TRUE(norvu_app_lib::run_claude_setup().ok());

  const fs::path script = home / ".norvu" / "install.sh";
  // The script must equal install_script_text built from the default release base and help
  // address.
  EXPECT_EQ(slurp(script),
            norvu::setup::install_script_text(norvu::setup::kDefaultReleaseBase, norvu::setup::kDefaultHelpUrl));
  struct stat st;
  ASSERT_EQ(::stat(script.c_str(), &st), 0);
  // Masking with 07777 keeps only the permission, setuid, setgid and sticky bits, so the file-type
  // bits don't affect the comparison.
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  // .done appears only after the fake terminal has finished running the script.
  ASSERT_TRUE(wait_for_file(log.string() + ".done"));
  // The script path arrives as its own argument, unchanged despite the quotes, backslash and $( )
  // in it.
  EXPECT_THAT(recorded(log), ElementsAre(ElementsAre("-e", "bash", "-c", kInner, "bash", script.string())));
  const std::string out = slurp(log.string() + ".out");
  EXPECT_THAT(out, HasSubstr("Found Claude CLI already installed"));
  EXPECT_THAT(out, HasSubstr("Claude is ready!"));
  // No pwned file appeared in the working folder or under tmp, so the $(touch pwned) in the home
  // path was never run.
  EXPECT_FALSE(fs::exists("pwned"));
  for (auto& e : fs::recursive_directory_iterator(tmp.path())) EXPECT_NE(e.path().filename(), "pwned");
}

TEST_F(Setup, FallsBackThroughTheTerminals) {
  struct Case {
    const char* program;
    const char* separator;
  };
  // Each case leaves a single terminal in bin, and PATH holds only bin, so that terminal must be
  // used with its own separator.
  for (const Case& c : {Case{"x-terminal-emulator", "-e"}, Case{"gnome-terminal", "--"}, Case{"xterm", "-e"}}) {
    fs::remove_all(bin);
    fs::remove(log);
    make_fake_terminal(bin, c.program);
    use_home(tmp.path() / "home");
    use_path(bin.string());
    ASSERT_TRUE(norvu_app_lib::run_claude_setup().ok()) << c.program;
    ASSERT_EQ(wait_for_starts(log, 1), 1u);
    const std::string script = (tmp.path() / "home/.norvu/install.sh").string();
    EXPECT_THAT(recorded(log), ElementsAre(ElementsAre(c.separator, "bash", "-c", kInner, "bash", script)))
        << c.program;
  }
}

TEST_F(Setup, RunningTwiceRewritesTheScriptAndOpensASecondWindow) {
  use_home(tmp.path() / "home");
  make_fake_terminal(bin, "xterm");
  use_path(bin.string());
  ASSERT_TRUE(norvu_app_lib::run_claude_setup().ok());
  const fs::path script = tmp.path() / "home/.norvu/install.sh";
  // Overwrites the content and drops the mode to 0600, so the second run must restore both.
  spit(script, "stale");
  fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(norvu_app_lib::run_claude_setup().ok());
  EXPECT_EQ(slurp(script), norvu::setup::install_script_text(norvu::setup::release_base(), norvu::setup::help_url()));
  EXPECT_EQ(fs::status(script).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  // Both runs started the terminal, so the log holds two starts.
  EXPECT_EQ(wait_for_starts(log, 2), 2u);
}

TEST_F(Setup, FailuresNameTheirStep) {
  use_path(bin.string());
  fs::create_directories(bin);
  // No terminal program at all.
  use_home(tmp.path() / "home");
  // bin is empty and is the only PATH entry, so starting any terminal fails with ENOENT once the
  // earlier steps have succeeded.
  auto r = norvu_app_lib::run_claude_setup();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to open terminal: No such file or directory (os error 2)");
  // The script's place is taken by a folder.
  fs::remove(tmp.path() / "home/.norvu/install.sh");
  // A folder in the script's place makes the write fail with EISDIR.
  fs::create_directories(tmp.path() / "home/.norvu/install.sh");
  r = norvu_app_lib::run_claude_setup();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to write install.sh: Is a directory (os error 21)");
  // The home folder is a file.
  spit(tmp.path() / "file-home", "");
  // HOME pointing at a regular file makes creating .norvu fail with ENOTDIR.
  home_env.emplace("HOME", (tmp.path() / "file-home").c_str());
  r = norvu_app_lib::run_claude_setup();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to create .norvu directory: Not a directory (os error 20)");
}

TEST_F(Setup, WithoutAHomeFolderTheWorkingDirectoryIsUsed) {
  make_fake_terminal(bin, "xterm");
  use_path(bin.string());
  // A nullptr value unsets the variable; clearing both HOME and USERPROFILE leaves no home folder
  // to find.
  ScopedEnv no_home("HOME", nullptr);
  ScopedEnv no_profile("USERPROFILE", nullptr);
  const fs::path before = fs::current_path();
  fs::current_path(tmp.path());
  auto r = norvu_app_lib::run_claude_setup();
  // The working folder is restored before any ASSERT can return, so a failure never leaves the
  // process inside tmp, which TempDir deletes.
  fs::current_path(before);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(fs::exists(tmp.path() / ".norvu/install.sh"));
  ASSERT_EQ(wait_for_starts(log, 1), 1u);
  // The last recorded argument is the script path.
  EXPECT_EQ(recorded(log)[0].back(), (tmp.path() / ".norvu/install.sh").string());
}

TEST(Login, HandsTheAddressToTheOpener) {
  norvu::testing::FakeApp app;
  // open_login passes the address unchanged to app.open_url.
  ASSERT_TRUE(norvu_app_lib::open_login(app, "https://norvu.example/login?from=app").ok());
  EXPECT_THAT(app.opened(), ElementsAre("https://norvu.example/login?from=app"));
  app.open_result = norvu::fail("no handler for this address");
  auto r = norvu_app_lib::open_login(app, "https://norvu.example/login?from=app");
  ASSERT_FALSE(r.ok());
  // The opener's failure text is prefixed with the name of the step.
  EXPECT_EQ(r.error(), "Failed to open login page: no handler for this address");
}

}  // namespace
