// A temporary HOME, vault and PATH for one test, with the fake claude.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace norvu::testing {

class FakeEnv {
 public:
  // `with_fake`: PATH starts with the fake tool's folder; otherwise PATH is
  // one folder holding only a link to node (so a fake placed elsewhere runs).
  explicit FakeEnv(bool with_fake = true);
  ~FakeEnv();

  std::filesystem::path root, home, vault, log;

  // Environment changes, undone at the end of the test.
  void set(const char* name, const std::string& value);
  void unset(const char* name);

  void write(const std::filesystem::path& p, const std::string& content) const;
  // Writes the scenario the fake plays in the vault.
  void scenario(const std::string& json_steps) const;
  // The fake's log, one JSON text per line, and the bytes it read on stdin.
  std::vector<std::string> log_lines() const;
  std::string stdin_bytes() const;

  static std::filesystem::path fake_dir();

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string read_file(const std::filesystem::path& p);

}  // namespace norvu::testing
