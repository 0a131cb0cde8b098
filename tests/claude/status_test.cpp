// Locating the tool and the sign-in check, on real runs of the fake tool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/commands.hpp"
#include "claude/locate.hpp"
#include "claude/status.hpp"
#include "claude/support/fake_env.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using norvu::testing::FakeEnv;
using norvu_app_lib::check_claude_status;
using norvu_app_lib::find_claude_executable;
using norvu_app_lib::get_home_dir;

namespace {

// Any stat failure counts as absent, not only a missing file, and links are followed.
bool exists(const char* p) {
  struct stat st;
  return ::stat(p, &st) == 0;
}

// True when a real claude sits in one of the fixed candidate folders, or in the home-relative ones
// as they read with an empty home (rooted at /). Tests that expect no tool skip on such a machine.
bool machine_has_claude_candidates() {
  return exists("/usr/local/bin/claude") || exists("/opt/homebrew/bin/claude") || exists("/.local/bin/claude") ||
         exists("/.cargo/bin/claude");
}

// The exact error find_claude_executable must give when nothing is found. It names PATH and the
// four candidate folders.
constexpr const char* kNotFound =
    "Claude executable not found. Checked: PATH, /usr/local/bin, /opt/homebrew/bin, ~/.local/bin, ~/.cargo/bin";

// One row of the matrix: how to lay out ~/.claude, what the fake answers, and what the check must
// return and run. A null field leaves that setting unset, because FakeEnv's constructor clears
// these FAKE_CLAUDE_ variables first.
struct StatusCase {
  const char* name;
  bool claude_dir;
  const char* sign_in_entry;  // made inside .claude: "auth/" is a folder
  const char* version_exit;
  const char* auth_stdout;
  const char* auth_stderr;
  const char* auth_exit;
  bool authenticated;
  std::vector<std::string> runs;  // the argument lists the fake saw, in order
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

// Each fake log line is a JSON object that opens with its argument list, so these prefixes tell a
// --version probe from an auth status run.
const std::string kProbe = R"({"args":["--version"],)";
const std::string kAuth = R"({"args":["auth","status"],)";

class StatusMatrix : public ::testing::TestWithParam<StatusCase> {};

// Checks the answer and the exact sequence of tool runs. A change that adds an auth status call
// where a sign-in entry already decides would fail here.
TEST_P(StatusMatrix, AnswersAndRunsOnlyWhatItNeeds) {
  const StatusCase& c = GetParam();
  FakeEnv env;
  if (c.claude_dir) fs::create_directories(env.home / ".claude");
  if (c.sign_in_entry) {
    std::string entry = c.sign_in_entry;
    // A trailing slash makes a folder, so "auth/" and "auth" test the same name as a directory and
    // as an empty file.
    if (entry.back() == '/')
      fs::create_directories(env.home / ".claude" / entry);
    else
      env.write(env.home / ".claude" / entry, "");
  }
  if (c.version_exit) env.set("FAKE_CLAUDE_VERSION_EXIT", c.version_exit);
  if (c.auth_stdout) env.set("FAKE_CLAUDE_AUTH_STDOUT", c.auth_stdout);
  if (c.auth_stderr) env.set("FAKE_CLAUDE_AUTH_STDERR", c.auth_stderr);
  if (c.auth_exit) env.set("FAKE_CLAUDE_AUTH_EXIT", c.auth_exit);

  auto status = check_claude_status();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->installed);
  EXPECT_EQ(status->authenticated, c.authenticated);
  // No row reports an error: a failing version probe or a signed-out answer only turns
  // authenticated false.
  EXPECT_EQ(status->error, std::nullopt);

  auto lines = env.log_lines();
  // The counts are compared first, so a missing or extra run fails here instead of indexing past
  // either vector.
  ASSERT_EQ(lines.size(), c.runs.size());
  // rfind from position 0 can only match at the start, so this is a prefix test; fields after the
  // argument list are ignored.
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.runs[i], 0), 0u) << lines[i];
}

// Read together, the rows show this: without ~/.claude there is one --version run and no sign-in.
// With the folder a second --version run follows, and a non-zero version exit gives false even
// beside a sign-in entry. An auth, auth/, config.json or credentials.json entry settles the answer
// as true with no auth status run. Otherwise auth status runs: a boolean loggedIn decides; failing
// that, exit 0 is true, and non-zero is false only when stderr names an authentication problem, in
// any letter case.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusMatrix,
    ::testing::Values(
        StatusCase{"NoClaudeFolder", false, nullptr, nullptr, nullptr, nullptr, nullptr, false, {kProbe}},
        StatusCase{"VersionFails", true, nullptr, "1", nullptr, nullptr, nullptr, false, {kProbe, kProbe}},
        StatusCase{"AuthFolder", true, "auth/", nullptr, nullptr, nullptr, nullptr, true, {kProbe, kProbe}},
        StatusCase{"EmptyAuthFile", true, "auth", nullptr, nullptr, nullptr, nullptr, true, {kProbe, kProbe}},
        StatusCase{"ConfigJson", true, "config.json", nullptr, nullptr, nullptr, nullptr, true, {kProbe, kProbe}},
        StatusCase{
            "CredentialsJson", true, "credentials.json", nullptr, nullptr, nullptr, nullptr, true, {kProbe, kProbe}},
        StatusCase{"VersionFailsDespiteSignIn", true, "auth", "2", nullptr, nullptr, nullptr, false, {kProbe, kProbe}},
        // Third clause: nothing on stderr names an authentication problem.
        StatusCase{"NotAuthenticatedOnStdout",
                   true,
                   nullptr,
                   nullptr,
                   "Not authenticated\n",
                   nullptr,
                   "1",
                   true,
                   {kProbe, kProbe, kAuth}},
        StatusCase{"UnauthorizedOnStderr",
                   true,
                   nullptr,
                   nullptr,
                   nullptr,
                   "Error: unauthorized\n",
                   "1",
                   false,
                   {kProbe, kProbe, kAuth}},
        StatusCase{"AuthenticationRequiredOnStderr",
                   true,
                   nullptr,
                   nullptr,
                   nullptr,
                   "AUTHENTICATION required\n",
                   "1",
                   false,
                   {kProbe, kProbe, kAuth}},
        StatusCase{"AuthenticatedExitZero",
                   true,
                   nullptr,
                   nullptr,
                   "Authenticated\n",
                   nullptr,
                   "0",
                   true,
                   {kProbe, kProbe, kAuth}},
        StatusCase{"NotAuthenticatedOnBoth",
                   true,
                   nullptr,
                   nullptr,
                   "not authenticated",
                   "Not authenticated: authentication required",
                   "1",
                   false,
                   {kProbe, kProbe, kAuth}},
        // The tool's JSON answer decides by its boolean loggedIn, whatever the exit status.
        StatusCase{"SignedOutJson",
                   true,
                   nullptr,
                   nullptr,
                   R"({"loggedIn": false, "authMethod": "none", "apiProvider": "firstParty"})"
                   "\n",
                   nullptr,
                   "1",
                   false,
                   {kProbe, kProbe, kAuth}},
        StatusCase{"SignedInJson",
                   true,
                   nullptr,
                   nullptr,
                   R"({"loggedIn": true, "authMethod": "claude.ai"})",
                   nullptr,
                   "0",
                   true,
                   {kProbe, kProbe, kAuth}},
        StatusCase{"SignedInJsonDespiteExitOne",
                   true,
                   nullptr,
                   nullptr,
                   R"({"loggedIn": true})",
                   "Error: unauthorized\n",
                   "1",
                   true,
                   {kProbe, kProbe, kAuth}},
        // Without a boolean loggedIn the text rules hold: the third clause here.
        StatusCase{"JsonWithoutBooleanLoggedIn",
                   true,
                   nullptr,
                   nullptr,
                   R"({"loggedIn": "no"})",
                   nullptr,
                   "1",
                   true,
                   {kProbe, kProbe, kAuth}},
        StatusCase{"ExitZeroStderrAboutAuthentication",
                   true,
                   nullptr,
                   nullptr,
                   nullptr,
                   "authentication token refreshed",
                   "0",
                   true,
                   {kProbe, kProbe, kAuth}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// With no fake on PATH and no real tool, the check reports not installed even though
// ~/.claude/auth exists, and it sets no error. The locator's failure carries kNotFound instead.
TEST(ClaudeStatus, NoToolAnywhere) {
  if (machine_has_claude_candidates()) GTEST_SKIP() << "this machine has claude at a candidate path";
  FakeEnv env(/*with_fake=*/false);
  fs::create_directories(env.home / ".claude" / "auth");
  auto status = check_claude_status();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (norvu::ClaudeStatus{false, false, std::nullopt}));
  auto found = find_claude_executable();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), kNotFound);
}

TEST(ClaudeStatus, HomeFromUserProfileWhenHomeUnset) {
  FakeEnv env(/*with_fake=*/false);
  fs::path profile = env.root / "profile";
  fs::create_directories(profile / ".local" / "bin");
  // A link to the fake, which still runs through the node link FakeEnv placed on PATH.
  fs::create_symlink(FakeEnv::fake_dir() / "claude", profile / ".local" / "bin" / "claude");
  fs::create_directories(profile / ".claude" / "auth");
  env.unset("HOME");
  env.set("USERPROFILE", profile.string());

  EXPECT_EQ(get_home_dir(), profile.string());
  auto found = find_claude_executable();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, (profile / ".local" / "bin" / "claude").string());
  auto status = check_claude_status();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->installed);
  EXPECT_TRUE(status->authenticated);
}

// FakeEnv already cleared USERPROFILE, so with HOME gone too the home is empty. That is why
// machine_has_claude_candidates also checks /.local/bin and /.cargo/bin.
TEST(ClaudeStatus, NoHomeAtAllLooksUnderTheRoot) {
  FakeEnv env(/*with_fake=*/false);
  env.unset("HOME");
  // This is checked before the skip because it does not depend on what the machine has installed.
  EXPECT_EQ(get_home_dir(), "");
  if (machine_has_claude_candidates()) GTEST_SKIP() << "this machine has claude at a candidate path";
  auto found = find_claude_executable();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), kNotFound);
}

// A HOME holding the byte 0xff is not valid UTF-8, so USERPROFILE is used even though HOME is set.
TEST(ClaudeStatus, InvalidUtf8HomeFallsBackToUserProfile) {
  FakeEnv env;
  env.set("HOME", "/tmp/\xff");
  env.set("USERPROFILE", "/profile");
  EXPECT_EQ(get_home_dir(), "/profile");
}

TEST(ClaudeStatus, HungToolIsCutOffAtTheLimit) {
  // Without the limit this would wait a minute and then answer true.
  FakeEnv env;
  fs::create_directories(env.home / ".claude" / "auth");
  env.set("FAKE_CLAUDE_SLEEP_MS", "60000");
  // The fake sleeps 60000 ms, 200 times the 300 ms limit. Since ~/.claude/auth alone would give
  // true, the false here shows the run was cut off, while installed stays true.
  auto status = norvu_app_lib::claude_status(300ms);
  EXPECT_TRUE(status.installed);
  EXPECT_FALSE(status.authenticated);
}
