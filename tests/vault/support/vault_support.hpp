// Helpers for the vault tests: a temporary folder and a recording app handle.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_handle.hpp"

namespace vault_test {

// A fresh folder under the system's temp dir, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  // Writes a file, creating its folders.
  void write(const std::string& rel, const std::string& content = "") const;
  std::string read(const std::string& rel) const;

 private:
  std::string path_;
};

// Records every emitted event with the time it arrived.
class RecordingApp : public norvu::AppHandle {
 public:
  struct Event {
    std::string name;
    std::string payload;
    std::chrono::steady_clock::time_point at;
  };

  bool emit(std::string_view event, std::string payload_json) override;
  std::filesystem::path resource_dir() const override { return {}; }
  norvu::Status open_url(const std::string&) override { return norvu::Ok(); }

  std::vector<Event> events() const;
  // Waits until at least n events arrived or the timeout passed; returns the count.
  std::size_t wait_for(std::size_t n, std::chrono::milliseconds timeout) const;
  void clear();

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Event> events_;
};

}  // namespace vault_test
