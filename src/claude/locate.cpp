/*
 * Finds the user's home folder from the environment and locates the tool's program: first by
 * running it from the search path under a time limit, then by checking fixed install locations.
 */
#include "claude/locate.hpp"

#include <simdjson.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "platform/process.hpp"

namespace norvu_app_lib {

namespace {

// The value is returned only when it is valid UTF-8, so a non-UTF-8 variable counts as unset.
const char* valid_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return nullptr;
  std::string_view s(v);
  return simdjson::validate_utf8(s.data(), s.size()) ? v : nullptr;
}

// stat follows links and does not check execute permission; any stat failure counts as absent.
bool path_exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

std::string get_home_dir() {
  if (const char* h = valid_env("HOME")) return h;
  if (const char* h = valid_env("USERPROFILE")) return h;
  return {};
}

norvu::Result<std::string> find_claude_executable(std::chrono::milliseconds limit) {
  const std::string home = get_home_dir();
  norvu::platform::SpawnOptions probe;
  probe.program = "claude";
  probe.args = {"--version"};
  probe.stdout_mode = norvu::platform::Stdio::Null;
  probe.stderr_mode = norvu::platform::Stdio::Null;
  probe.new_process_group = true;  // so the time limit reaches what it starts
  probe.end_with = &norvu::platform::app_children();
  // The probe's output is discarded; only whether the run succeeds within `limit` decides this
  // path.
  if (norvu::platform::run_capture(probe, limit)) return std::string("claude");

  // Here "claude" is checked relative to the working directory, not the search path; with an empty
  // home the last two candidates become "/.local/bin/claude" and "/.cargo/bin/claude". The first
  // one that exists wins.
  for (const std::string& candidate :
       {std::string("claude"), std::string("/usr/local/bin/claude"), std::string("/opt/homebrew/bin/claude"),
        home + "/.local/bin/claude", home + "/.cargo/bin/claude"}) {
    if (path_exists(candidate)) return candidate;
  }
  return norvu::fail(
      "Claude executable not found. Checked: PATH, /usr/local/bin, /opt/homebrew/bin, ~/.local/bin, ~/.cargo/bin");
}

}  // namespace norvu_app_lib
