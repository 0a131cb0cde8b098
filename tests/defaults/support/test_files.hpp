// Temporary folders, small file helpers and ZIP fixtures for the tests.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace norvu::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string slurp(const std::filesystem::path& p);
void spit(const std::filesystem::path& p, const std::string& content);

// Writes a ZIP archive holding the given (name, content) entries in order;
// a name ending in "/" becomes a folder entry.
void write_zip(const std::filesystem::path& archive, const std::vector<std::pair<std::string, std::string>>& entries);

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace norvu::testing
