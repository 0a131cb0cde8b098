/*
 * Provides the two test helpers. TempDir makes a unique folder with mkdtemp, writes and reads
 * files by path relative to it, and removes the whole tree when destroyed. RecordingApp keeps
 * every emitted event under a mutex and wakes waiters through a condition variable, so a test
 * thread can block until the watcher thread has emitted a given number of events.
 */
#include "vault/support/vault_support.hpp"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vault_test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "norvu-vault-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's writable buffer; on
  // failure the constructor throws rather than leave path_ unset.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Only real folders get owner permissions added back; links are skipped because permissions
    // follows a link and would change its target instead.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ec);
  }
  // The error_code overloads keep the destructor from throwing, even if the folder is already gone
  // or a step above failed.
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& rel, const std::string& content) const {
  std::filesystem::path p = std::filesystem::path(path_) / rel;
  // Parent folders are made first, so a deep relative path such as "projects/evil/epic.md" works
  // in one call.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

std::string TempDir::read(const std::string& rel) const {
  std::ifstream in(std::filesystem::path(path_) / rel, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool RecordingApp::emit(std::string_view event, std::string payload_json) {
  {
    // The lock is released before notify_all, so a woken waiter can take the mutex at once; each
    // event is stamped at arrival, which the spacing checks compare.
    std::lock_guard lock(mu_);
    events_.push_back({std::string(event), std::move(payload_json), std::chrono::steady_clock::now()});
  }
  cv_.notify_all();
  return true;
}

std::vector<RecordingApp::Event> RecordingApp::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::size_t RecordingApp::wait_for(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  // The predicate guards against spurious wakeups; the count is returned whether it was reached or
  // the timeout ran out, so callers compare it themselves.
  cv_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
  return events_.size();
}

void RecordingApp::clear() {
  std::lock_guard lock(mu_);
  events_.clear();
}

}  // namespace vault_test
