/*
 * Builds a throwaway environment for one test: a unique mkdtemp folder holding home, vault, the
 * fake's log and an empty-bin folder, plus a rewritten PATH and HOME and cleared FAKE_CLAUDE_
 * variables. Every environment change goes through set or unset, and each records the prior value
 * first. The destructor replays those records newest first, so a variable changed twice ends at
 * its value from before the first change; it then deletes the folder. The log and stdin helpers
 * read files the fake writes next to the log path.
 */
#include "claude/support/fake_env.hpp"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace fs = std::filesystem;

namespace norvu::testing {

// A file that cannot be opened yields an empty string, so log_lines is empty when the fake never
// ran.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path FakeEnv::fake_dir() { return fs::path(NORVU_SOURCE_DIR) / "tests" / "fake-claude"; }

FakeEnv::FakeEnv(bool with_fake) {
  std::string templ = (fs::temp_directory_path() / "norvu-claude-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so afterwards templ holds the created folder's path.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  root = templ;
  home = root / "home";
  vault = root / "vault";
  log = root / "fake.log";
  fs::create_directories(home);
  fs::create_directories(vault);
  fs::create_directories(root / "empty-bin");
  const char* path = getenv("PATH");
  std::string original = path ? path : "/usr/bin:/bin";
  if (with_fake) {
    set("PATH", fake_dir().string() + ":" + original);
  } else {
    // No claude anywhere on PATH, but node still runs a fake placed elsewhere.
    for (std::string_view rest = original; !rest.empty();) {
      // Splits PATH at colons and links only the first node found, resolved to its real file.
      // Empty entries are skipped, and with no node at all empty-bin stays empty.
      auto colon = rest.find(':');
      fs::path dir(std::string(rest.substr(0, colon)));
      // Without a colon, substr takes the rest, and the loop ends at its next check.
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      std::error_code ec;
      if (!dir.empty() && fs::exists(dir / "node", ec)) {
        fs::create_symlink(fs::canonical(dir / "node"), root / "empty-bin" / "node");
        break;
      }
    }
    set("PATH", (root / "empty-bin").string());
  }
  set("HOME", home.string());
  // Cleared so the home lookup sees only the HOME set above.
  unset("USERPROFILE");
  set("FAKE_CLAUDE_LOG", log.string());
  for (const char* v :
       {"FAKE_CLAUDE_SCENARIO", "FAKE_CLAUDE_VERSION_EXIT", "FAKE_CLAUDE_VERSION_STDOUT", "FAKE_CLAUDE_AUTH_STDOUT",
        "FAKE_CLAUDE_AUTH_STDERR", "FAKE_CLAUDE_AUTH_EXIT", "FAKE_CLAUDE_SLEEP_MS"})
    unset(v);
}

FakeEnv::~FakeEnv() {
  // Example: the constructor saves the outer HOME, then a test's unset saves home's path.
  // Restoring newest first puts that path back, then the outer value.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second)
      setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      unsetenv(it->first.c_str());
  }
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of a destructor.
  fs::remove_all(root, ec);
}

void FakeEnv::set(const char* name, const std::string& value) {
  const char* old = getenv(name);
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  setenv(name, value.c_str(), 1);
}

void FakeEnv::unset(const char* name) {
  const char* old = getenv(name);
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  unsetenv(name);
}

void FakeEnv::write(const fs::path& p, const std::string& content) const {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

void FakeEnv::scenario(const std::string& json_steps) const { write(vault / ".fake-claude-scenario.json", json_steps); }

std::vector<std::string> FakeEnv::log_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(read_file(log));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string FakeEnv::stdin_bytes() const { return read_file(log.string() + ".stdin"); }

}  // namespace norvu::testing
