#include "claude/status.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>

#include "app/commands.hpp"
#include "json/dom.hpp"
#include "platform/process.hpp"

namespace norvu_app_lib {

namespace {

bool path_exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// Only the ASCII words below are looked for. Full Unicode lower-casing maps
// no non-ASCII character onto one of their letters (U+0130 gives "i" plus a
// combining dot, which breaks the word either way), and invalid bytes are
// never ASCII, so lower-casing ASCII letters decides the same.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool has(const std::string& hay, const char* needle) { return hay.find(needle) != std::string::npos; }

// The tool answers `auth status` with a JSON object holding `loggedIn`, and
// exits 1 when signed out with nothing on stderr: that answer decides.
std::optional<bool> logged_in_member(const std::string& out) {
  auto root = norvu::json::parse_dom(out);
  if (!root || root->type() != simdjson::dom::element_type::OBJECT) return std::nullopt;
  const simdjson::dom::element element = *root;
  const simdjson::dom::object object = element.get_object().value_unsafe();
  std::optional<bool> found;
  for (simdjson::dom::key_value_pair kv : object) {
    if (kv.key != "loggedIn") continue;
    if (kv.value.type() == simdjson::dom::element_type::BOOL)
      found = kv.value.get_bool().value_unsafe();
    else
      found.reset();
  }
  return found;
}

// A run that cannot start or does not end within the limit gives nothing.
std::optional<norvu::platform::RunOutput> run_tool(const std::string& program, std::vector<std::string> args,
                                                   std::chrono::milliseconds limit) {
  norvu::platform::SpawnOptions o;
  o.program = program;
  o.args = std::move(args);
  o.stdin_mode = norvu::platform::Stdio::Null;
  o.stdout_mode = norvu::platform::Stdio::Pipe;
  o.stderr_mode = norvu::platform::Stdio::Pipe;
  o.new_process_group = true;
  o.end_with = &norvu::platform::app_children();  // quitting ends a run still going
  auto r = norvu::platform::run_capture(o, limit);
  if (!r || r->timed_out) return std::nullopt;
  return std::move(r.value());
}

bool authenticated(const std::string& program, const std::string& home, std::chrono::milliseconds limit) {
  const std::string dir = home + "/.claude";
  if (!path_exists(dir)) return false;

  auto version = run_tool(program, {"--version"}, limit);
  if (!version || version->exit_code() != 0) return false;

  for (const char* name : {"/config.json", "/credentials.json", "/auth"})
    if (path_exists(dir + name)) return true;

  auto status = run_tool(program, {"auth", "status"}, limit);
  if (!status) return false;
  if (auto logged_in = logged_in_member(status->out)) return *logged_in;
  const std::string out = lower_ascii(std::move(status->out));
  const std::string err = lower_ascii(std::move(status->err));
  if (has(out, "authenticated") && !has(out, "not authenticated")) return true;
  if (status->exit_code() == 0 && !has(err, "not authenticated")) return true;
  return !has(err, "authentication") && !has(err, "unauthorized");
}

}  // namespace

norvu::ClaudeStatus claude_status(std::chrono::milliseconds run_limit) {
  norvu::ClaudeStatus s;
  auto program = find_claude_executable(run_limit);
  if (!program) return s;
  s.installed = true;
  s.authenticated = authenticated(*program, get_home_dir(), run_limit);
  return s;
}

norvu::Result<norvu::ClaudeStatus> check_claude_status() {
  try {
    return claude_status();
  } catch (...) {
    // Never an error text: an unexpected failure reads as "not ready".
    return norvu::ClaudeStatus{};
  }
}

}  // namespace norvu_app_lib
