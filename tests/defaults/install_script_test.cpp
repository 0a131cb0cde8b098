// install.sh, run for real with bash against a release folder on disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <sstream>

#include "claude/defaults_installer.hpp"
#include "claude/setup.hpp"
#include "platform/process.hpp"
#include "support/test_files.hpp"

namespace fs = std::filesystem;
using norvu::testing::slurp;
using norvu::testing::spit;
using norvu::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;

namespace {

// Passed to the script as its help address and expected in its final failure line.
const std::string kHelp = "https://help.example/claude";
const std::string kRule = "==========================================";

// Finds a tool on the test's own PATH: the first non-empty entry holding an executable file of
// that name wins.
std::optional<fs::path> which(const std::string& tool) {
  std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  for (std::string dir; std::getline(path, dir, ':');) {
    fs::path p = fs::path(dir) / tool;
    if (!dir.empty() && ::access(p.c_str(), X_OK) == 0) return p;
  }
  return std::nullopt;
}

std::vector<std::string> lines_without_colour(const std::string& text) {
  // Drops terminal colour codes such as ESC[32m, so lines compare as plain text.
  static const std::regex kColour("\x1b\\[[0-9;]*m");
  std::vector<std::string> out;
  std::istringstream in(std::regex_replace(text, kColour, ""));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

void make_executable(const fs::path& p, const std::string& text) {
  spit(p, text);
  // owner_all gives read, write and run to the owner only.
  fs::permissions(p, fs::perms::owner_all);
}

struct ScriptRun {
  // Stays -1 when the script could not be started.
  int exit_code = -1;
  std::vector<std::string> lines;  // standard output, colours removed
  std::string err;
};

// Each test gets a fresh TempDir, and bin becomes the script's whole PATH, so only the tools
// linked there exist for it.
class InstallScript : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path home = tmp.path() / "home";
  fs::path bin = tmp.path() / "bin";
  fs::path release = tmp.path() / "release";
  std::string base = "file://" + release.string();
  std::vector<std::string> extra_env;
  const fs::path fake_claude = fs::path(NORVU_SOURCE_DIR) / "tests/fake-claude/claude";

  void SetUp() override {
    fs::create_directories(home);
    fs::create_directories(bin);
    // Only the tools the script needs; no claude unless a test adds one.
    for (const char* tool : {"bash", "curl", "uname", "mkdir", "rm", "chmod", "tr", "sha256sum", "cut", "ldd", "grep",
                             "cat", "cp", "env", "node", "jq", "sed", "true"}) {
      // Tools missing on this machine are simply not linked, and drop_tool removes one to simulate
      // its absence. wget is never linked.
      if (auto p = which(tool)) fs::create_symlink(*p, bin / tool);
    }
    make_executable(bin / "sleep", "#!/bin/bash\nexit 0\n");  // the two-second pause, skipped
  }

  void drop_tool(const char* tool) { fs::remove(bin / tool); }

  // A release V whose downloaded program, run with "install", does `install_action`.
  void publish(const std::string& version, const std::string& install_action, bool wrong_checksum = false) {
    // Writes latest, then, for each linux platform, the same program and a manifest entry with its
    // checksum and size. The program logs its arguments to $HOME/downloaded-program.log and runs
    // install_action only when the first argument is install.
    fs::create_directories(release);
    spit(release / "latest", version + "\n");
    const std::string program =
        "#!/bin/bash\n"
        "echo \"$*\" >> \"$HOME/downloaded-program.log\"\n"
        "[ \"$1\" = install ] || exit 0\n" +
        install_action + "\n";
    // With wrong_checksum the digest is taken over the program plus "tampered", so it never
    // matches the file served.
    const std::string digest = norvu::defaults::sha256_bytes(wrong_checksum ? program + "tampered" : program);
    std::string platforms;
    for (const char* platform : {"linux-x64", "linux-arm64"}) {
      fs::create_directories(release / version / platform);
      make_executable(release / version / platform / "claude", program);
      // Joins the entries with commas, giving "linux-x64": {checksum, size}, "linux-arm64": {...},
      // then a darwin-arm64 entry with only a checksum of 64 'a' characters and no size.
      if (!platforms.empty()) platforms += ",\n";
      platforms += std::string("    \"") + platform + "\": {\n      \"checksum\": \"" + digest +
                   "\",\n      \"size\": " + std::to_string(program.size()) + "\n    }";
    }
    platforms += ",\n    \"darwin-arm64\": {\n      \"checksum\": \"" + std::string(64, 'a') + "\"\n    }";
    spit(release / version / "manifest.json",
         "{\n  \"version\": \"" + version + "\",\n  \"platforms\": {\n" + platforms + "\n  }\n}\n");
  }

  std::string installs_fake_claude() const {
    // Shell text for install_action that copies the fake into $HOME/.local/bin/claude.
    return "mkdir -p \"$HOME/.local/bin\" && cp \"" + fake_claude.string() + "\" \"$HOME/.local/bin/claude\"";
  }

  ScriptRun run_script() {
    const fs::path script = tmp.path() / "install.sh";
    // The script is regenerated from base on each run, so a test may change base before calling.
    spit(script, norvu::setup::install_script_text(base, kHelp));
    norvu::platform::SpawnOptions o;
    o.program = (bin / "bash").string();
    o.args = {script.string()};
    // The script sees only these variables plus extra_env: no outer PATH, and the fake logs to
    // claude.log.
    o.env = std::vector<std::string>{"HOME=" + home.string(), "PATH=" + bin.string(), "LANG=C.UTF-8",
                                     "FAKE_CLAUDE_LOG=" + (tmp.path() / "claude.log").string()};
    o.env->insert(o.env->end(), extra_env.begin(), extra_env.end());
    o.cwd = tmp.path();
    // A null stdin means nothing can wait on input, and the two-minute limit stops a hung run.
    o.stdin_mode = norvu::platform::Stdio::Null;
    o.stdout_mode = norvu::platform::Stdio::Pipe;
    o.stderr_mode = norvu::platform::Stdio::Pipe;
    auto r = norvu::platform::run_capture(o, std::chrono::minutes(2));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    ScriptRun out;
    // A failed spawn has already been reported; the run comes back with exit_code -1 and no lines.
    if (!r.ok()) return out;
    EXPECT_FALSE(r->timed_out);
    out.exit_code = r->exit_code();
    out.lines = lines_without_colour(r->out);
    out.err = r->err;
    return out;
  }

  std::vector<std::string> downloads() {
    std::vector<std::string> names;
    const fs::path d = home / ".claude/downloads";
    // Empty when the downloads folder was never made.
    if (fs::exists(d))
      for (auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename().string());
    return names;
  }

  std::string claude_log() {
    const fs::path p = tmp.path() / "claude.log";
    // Empty when the fake never ran.
    return fs::exists(p) ? slurp(p) : "";
  }
};

// The banner that closes a successful run; "[INFO] " is a blank info line.
std::vector<std::string> closing_lines() {
  return {"[INFO] ",
          "[INFO] " + kRule,
          "[INFO] \u2713 Claude is ready!",
          "[INFO] " + kRule,
          "[INFO] You can now use Claude features in Norvu",
          "[INFO] "};
}

TEST_F(InstallScript, ScriptTextStartsAsItShould) {
  const std::string text = norvu::setup::install_script_text("https://r.example/x'y", kHelp);
  EXPECT_THAT(text, ::testing::StartsWith(
                        "#!/bin/bash\n# Norvu Claude CLI Installation Script\n# This script requires no user "
                        "interaction (except for browser login), suitable for non-professional developers\n"));
  // A quote in the base is closed, escaped and reopened: x'y becomes 'x'\''y'.
  EXPECT_THAT(text, HasSubstr("RELEASE_BASE='https://r.example/x'\\''y'\n"));
}

TEST_F(InstallScript, InstalledAndSignedInDownloadsNothing) {
  fs::create_symlink(fake_claude, bin / "claude");
  fs::create_directories(home / ".claude");
  extra_env.push_back("FAKE_CLAUDE_AUTH_STDOUT=Authenticated as someone");
  // Points base at a release that does not exist, so any download attempt would fail and change
  // the output.
  base = "file://" + (tmp.path() / "no-such-release").string();
  auto r = run_script();
  EXPECT_EQ(r.exit_code, 0);
  std::vector<std::string> expected = {"[INFO] " + kRule,
                                       "[INFO] Norvu Claude CLI Installation Wizard",
                                       "[INFO] " + kRule,
                                       "[INFO] ",
                                       "[INFO] Found Claude CLI already installed",
                                       "[INFO] ",
                                       "[INFO] Claude CLI is installed",
                                       "[INFO] Claude is authenticated"};
  for (auto& l : closing_lines()) expected.push_back(l);
  EXPECT_THAT(r.lines, ElementsAreArray(expected));
  EXPECT_FALSE(fs::exists(home / ".claude/downloads"));
  // No login run when already signed in.
  EXPECT_THAT(claude_log(), Not(HasSubstr("login")));
}

TEST_F(InstallScript, NotAuthenticatedIsNotMistakenForSignedIn) {
  fs::create_symlink(fake_claude, bin / "claude");
  fs::create_directories(home / ".claude");
  // "Not authenticated" contains "authenticated", so a plain substring check would wrongly pass it
  // as signed in.
  extra_env.push_back("FAKE_CLAUDE_AUTH_STDOUT=Not authenticated");
  auto r = run_script();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.lines, IsSupersetOf({"[WARN] Claude is not authenticated", "[INFO] Claude authentication required...",
                                     "[INFO] Claude authentication successful!"}));
  // The fake's log shows an auth login run.
  EXPECT_THAT(claude_log(), HasSubstr("[\"auth\",\"login\"]"));
}

TEST_F(InstallScript, FreshMachineDownloadsVerifiesAndSignsIn) {
  // Runs twice, reading the checksum with jq first and then without it.
  for (bool with_jq : {true, false}) {
    SCOPED_TRACE(with_jq ? "checksum read with jq" : "checksum read by the bash pattern");
    if (!with_jq) {
      drop_tool("jq");
      // Resetting home removes the claude that the first pass installed, so the second pass
      // downloads again.
      fs::remove_all(home);
      fs::create_directories(home);
    }
    publish("1.2.3", installs_fake_claude());
    auto r = run_script();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.lines, IsSupersetOf({"[WARN] Claude CLI not found", "[INFO] About to install Claude CLI...",
                                       "[INFO] Latest version: 1.2.3", "[INFO] Verifying file integrity...",
                                       "[INFO] Setting up Claude...", "[INFO] Claude installation completed!",
                                       "[INFO] Claude authentication successful!", "[INFO] \u2713 Claude is ready!"}));
    EXPECT_THAT(r.lines, ::testing::Contains(::testing::StartsWith("[INFO] Detected platform: linux-")));
    EXPECT_THAT(r.lines, ::testing::Contains(::testing::StartsWith("[INFO] Checksum: ")));
    // The downloaded program ran once, and only with install.
    EXPECT_EQ(slurp(home / "downloaded-program.log"), "install\n");
    EXPECT_TRUE(downloads().empty());  // both downloads cleaned up
    EXPECT_THAT(claude_log(), HasSubstr("[\"auth\",\"login\"]"));
  }
}

TEST_F(InstallScript, RefusedInstallsNeverClaimSuccess) {
  struct Case {
    const char* what;
    std::string version;
    std::string install_action;
    bool wrong_checksum;
    std::string error_line;
  };
  // Each case must end with exit 1, its own error, the general failure line, no success line and
  // no leftover download.
  const Case cases[] = {
      {"tampered download", "1.2.3", installs_fake_claude(), true, "[ERROR] Checksum verification failed"},
      {"failing install step", "1.2.3", "exit 3", false, "[ERROR] Claude setup did not succeed"},
      {"nothing installed", "1.2.3", "exit 0", false, "[ERROR] Claude was set up but cannot be found"},
      {"version with a path in it", "1.2.3/../../../x", installs_fake_claude(), false,
       "[ERROR] The release server sent an invalid version"},
      {"version with shell text", "1.2.3$(touch pwned)", installs_fake_claude(), false,
       "[ERROR] The release server sent an invalid version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(release);
    fs::remove_all(home);
    fs::create_directories(home);
    // Versions containing / or $ would make bad folder names for publish, so only latest is
    // written.
    if (c.version.find('/') != std::string::npos || c.version.find('$') != std::string::npos) {
      fs::create_directories(release);
      spit(release / "latest", c.version + "\n");
    } else {
      publish(c.version, c.install_action, c.wrong_checksum);
    }
    auto r = run_script();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.lines, ::testing::Contains(c.error_line));
    EXPECT_THAT(r.lines,
                ::testing::Contains("[ERROR] Claude installation failed. Please visit " + kHelp + " for help"));
    EXPECT_THAT(r.lines, Not(::testing::Contains("[INFO] Claude installation completed!")));
    EXPECT_TRUE(downloads().empty());
    // Neither a file named by the version's embedded command nor one named by its path may appear
    // in the temp folder.
    EXPECT_FALSE(fs::exists(tmp.path() / "pwned"));
    EXPECT_FALSE(fs::exists(tmp.path() / "x"));
  }
}

TEST_F(InstallScript, MissingPiecesOfARelease) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string error_line;
  };
  // Every case but the first publishes a good release and then breaks one piece. The release
  // folder is wiped before each arrange.
  const Case cases[] = {
      {"no release at all", [] {}, "[ERROR] Failed to fetch latest version"},
      {"platform not in the manifest",
       [&] {
         publish("1.2.3", installs_fake_claude());
         // A manifest listing only darwin-arm64, so this machine's linux platform is missing from
         // it.
         spit(release / "1.2.3/manifest.json", R"({"platforms": {"darwin-arm64": {"checksum": "abc"}}})");
       },
       "[ERROR] Platform linux-x64 not found in manifest"},
      {"binary missing",
       [&] {
         publish("1.2.3", installs_fake_claude());
         fs::remove(release / "1.2.3/linux-x64/claude");
         fs::remove(release / "1.2.3/linux-arm64/claude");
       },
       "[ERROR] Download failed"},
      {"no downloader",
       [&] {
         publish("1.2.3", installs_fake_claude());
         // Removing curl leaves no downloader, since wget was never linked into bin.
         drop_tool("curl");
       },
       "[ERROR] curl or wget is required but neither is installed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(release);
    c.arrange();
    auto r = run_script();
    EXPECT_EQ(r.exit_code, 1);
    // The platform named is this machine's: x64 or arm64.
    const std::string& line = c.error_line;
    // The replace leaves lines without x64 unchanged, so for those both alternatives are the same
    // line.
    EXPECT_THAT(r.lines,
                ::testing::Contains(::testing::AnyOf(line, std::regex_replace(line, std::regex("x64"), "arm64"))));
    EXPECT_THAT(r.lines,
                ::testing::Contains("[ERROR] Claude installation failed. Please visit " + kHelp + " for help"));
    EXPECT_TRUE(downloads().empty());
  }
}

}  // namespace
