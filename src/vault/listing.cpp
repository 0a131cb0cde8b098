#include "vault/listing.hpp"

#include <fcntl.h>

#include <algorithm>
#include <numeric>

#include "app/commands.hpp"
#include "common/os_error.hpp"
#include "vault/fs_util.hpp"

namespace norvu_app_lib {

using norvu::FileEntry;
using norvu::vault::DirReader;

bool compare_file_entries(const FileEntry& a, const FileEntry& b) {
  if (a.is_dir != b.is_dir) return a.is_dir;
  return norvu::vault::lower_case(a.name) < norvu::vault::lower_case(b.name);
}

void sort_file_entries(std::vector<FileEntry>& entries) {
  struct Key {
    std::string lower;
    std::uint32_t index;
    bool is_dir;
  };
  std::vector<Key> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    keys.push_back({norvu::vault::lower_case(entries[i].name), static_cast<std::uint32_t>(i), entries[i].is_dir});
  // The index breaks ties, which makes the unstable sort stable.
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    int c = a.lower.compare(b.lower);
    if (c != 0) return c < 0;
    return a.index < b.index;
  });
  std::vector<FileEntry> sorted;
  sorted.reserve(entries.size());
  for (const Key& k : keys) sorted.push_back(std::move(entries[k.index]));
  entries = std::move(sorted);
}

Result<std::vector<FileEntry>> read_directory(const std::string& path) {
  auto st = norvu::vault::stat_path(path);
  if (!st) return norvu::fail("Path does not exist: " + path);
  if (!S_ISDIR(st->st_mode)) return norvu::fail("Path is not a directory: " + path);
  DirReader dir(AT_FDCWD, path.c_str());
  if (!dir.ok()) return norvu::fail("Failed to read directory: " + norvu::os_error(dir.error()));

  std::vector<FileEntry> entries;
  DirReader::Entry e;
  while (dir.next(e)) {
    if (e.name[0] == '.') continue;
    FileEntry entry;
    entry.name = norvu::vault::utf8_lossy(e.name);
    entry.path = norvu::vault::utf8_lossy(norvu::vault::path_join(path, e.name));
    entry.is_dir = dir.is_dir(e);
    entries.push_back(std::move(entry));
  }
  sort_file_entries(entries);
  return entries;
}

namespace {

constexpr std::uint32_t kMaxDepth = 5;

struct Walk {
  const std::string& query;
  std::uint64_t limit;
  std::vector<FileEntry>& results;
  std::string lower;  // reused for every name
};

bool walk(Walk& w, int parent_fd, const char* open_name, const std::string& dir_path, std::uint32_t depth) {
  if (depth > kMaxDepth || w.results.size() >= w.limit) return w.results.size() >= w.limit;
  DirReader dir(parent_fd, open_name);
  if (!dir.ok()) return false;
  DirReader::Entry e;
  while (dir.next(e)) {
    std::string_view name = e.name;
    if (name[0] == '.') continue;
    bool match = w.query.empty();
    if (!match) {
      if (norvu::vault::is_valid_utf8(name))
        norvu::vault::lower_case_into(name, w.lower);
      else
        norvu::vault::lower_case_into(norvu::vault::utf8_lossy(name), w.lower);
      match = w.lower.find(w.query) != std::string::npos;
    }
    bool is_dir = dir.is_dir(e);
    if (match) {
      w.results.push_back({norvu::vault::utf8_lossy(name),
                           norvu::vault::utf8_lossy(norvu::vault::path_join(dir_path, name)), is_dir, std::nullopt});
      if (w.results.size() >= w.limit) return true;
    }
    if (is_dir && !name.starts_with("node_modules") && !name.starts_with("target")) {
      std::string child = norvu::vault::path_join(dir_path, name);
      if (walk(w, dir.fd(), name.data(), child, depth + 1)) return true;
    }
  }
  return false;
}

}  // namespace

bool search_recursive(const std::string& dir, std::uint32_t depth, const std::string& query_lower,
                      std::uint64_t limit, std::vector<FileEntry>& results) {
  if (depth > kMaxDepth || results.size() >= limit) return results.size() >= limit;
  if (dir.find('\0') != std::string::npos) return false;
  Walk w{query_lower, limit, results, {}};
  return walk(w, AT_FDCWD, dir.c_str(), dir, depth);
}

Result<std::vector<FileEntry>> search_files(const std::string& workspace, const std::string& query,
                                            std::optional<std::uint64_t> limit) {
  std::vector<FileEntry> results;
  search_recursive(workspace, 0, norvu::vault::lower_case(query), limit.value_or(20), results);
  sort_file_entries(results);
  return results;
}

}  // namespace norvu_app_lib
