#include "vault/listing.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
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

namespace {

// A name's place in the order: folders first, then the lower-case bytes; the
// first eight bytes are packed big-endian so most comparisons are one integer
// compare, and the index keeps equal names in the order they were found.
struct SortKey {
  std::uint64_t prefix, prefix2;  // bytes 0-7 and 8-15
  std::uint32_t off, len;  // the lower-case name in the key arena
  std::uint32_t index;
  std::uint32_t tag;  // the caller's own (where the original name is)
  std::uint16_t name_len;
  bool is_dir;
};

// Bytes from..from+7 as a big-endian number, zero past the end.
std::uint64_t prefix_of(std::string_view s, std::size_t from) {
  unsigned char b[8] = {0};
  if (from < s.size()) std::memcpy(b, s.data() + from, std::min<std::size_t>(8, s.size() - from));
  std::uint64_t p;
  std::memcpy(&p, b, 8);
  return __builtin_bswap64(p);
}

class KeyedOrder {
 public:
  void add(std::string_view name, bool is_dir, std::uint32_t tag = 0) {
    auto off = static_cast<std::uint32_t>(arena_.size());
    // ASCII names are lower-cased straight into the arena.
    arena_.resize(off + name.size());
    char* dst = arena_.data() + off;
    bool ascii = true;
    for (std::size_t i = 0; i < name.size() && ascii; ++i) {
      auto c = static_cast<unsigned char>(name[i]);
      ascii = c < 0x80;
      dst[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    if (!ascii) {
      norvu::vault::lower_case_into(name, lower_);
      arena_.resize(off);
      arena_.append(lower_);
    }
    std::string_view lower(arena_.data() + off, arena_.size() - off);
    keys_.push_back({prefix_of(lower, 0), prefix_of(lower, 8), off, static_cast<std::uint32_t>(lower.size()),
                     static_cast<std::uint32_t>(keys_.size()), tag, static_cast<std::uint16_t>(name.size()),
                     is_dir});
  }
  void reserve(std::size_t n) { keys_.reserve(n); }
  // Empties it but keeps its memory, which is already paged in for the next listing.
  void clear() {
    arena_.clear();
    keys_.clear();
  }
  // Gives the memory back after a listing far larger than usual.
  void release_if_large() {
    constexpr std::size_t kKeep = 8u << 20;
    if (keys_.capacity() * sizeof(SortKey) + arena_.capacity() > kKeep) {
      std::vector<SortKey>().swap(keys_);
      std::string().swap(arena_);
    }
  }
  // The indices of the added names, in order.
  const std::vector<SortKey>& sorted() {
    const char* a = arena_.data();
    std::sort(keys_.begin(), keys_.end(), [a](const SortKey& x, const SortKey& y) {
      if (x.is_dir != y.is_dir) return x.is_dir;
      if (x.prefix != y.prefix) return x.prefix < y.prefix;
      if (x.prefix2 != y.prefix2) return x.prefix2 < y.prefix2;
      std::string_view xs(a + x.off, x.len), ys(a + y.off, y.len);
      int c = xs.compare(ys);
      if (c != 0) return c < 0;
      return x.index < y.index;
    });
    return keys_;
  }

 private:
  std::string arena_, lower_;
  std::vector<SortKey> keys_;
};

}  // namespace

void sort_file_entries(std::vector<FileEntry>& entries) {
  KeyedOrder order;
  order.reserve(entries.size());
  for (const auto& e : entries) order.add(e.name, e.is_dir);
  std::vector<FileEntry> sorted;
  sorted.reserve(entries.size());
  for (const SortKey& k : order.sorted()) sorted.push_back(std::move(entries[k.index]));
  entries = std::move(sorted);
}

Result<std::vector<FileEntry>> read_directory(const std::string& path) {
  auto st = norvu::vault::stat_path(path);
  if (!st) return norvu::fail("Path does not exist: " + path);
  if (!S_ISDIR(st->st_mode)) return norvu::fail("Path is not a directory: " + path);
  DirReader dir(AT_FDCWD, path.c_str());
  if (!dir.ok()) return norvu::fail("Failed to read directory: " + norvu::os_error(dir.error()));

  // Names go to one arena first, so the list itself is allocated once, at its final size.
  // The scratch space stays with the thread: the next listing finds it paged in.
  thread_local std::string names;
  thread_local KeyedOrder order;
  names.clear();
  order.clear();
  std::vector<std::string> lossy;  // names that were not valid UTF-8, after replacement
  DirReader::Entry e;
  while (dir.next(e)) {
    if (e.name[0] == '.') continue;
    std::string_view name = e.name;
    if (!norvu::vault::is_valid_utf8(name)) {
      lossy.push_back(norvu::vault::utf8_lossy(name));
      name = lossy.back();
    }
    auto at = static_cast<std::uint32_t>(names.size());
    names.append(name);
    order.add(name, dir.is_dir(e), at);
  }

  const auto& sorted = order.sorted();
  std::vector<FileEntry> entries;
  entries.reserve(sorted.size());
  norvu::vault::advise_huge_pages(entries.data(), sorted.size() * sizeof(FileEntry));
  // The names are valid UTF-8 by now, so the joined path is whenever the folder's is.
  std::string base_text = norvu::vault::utf8_lossy(path);
  std::string_view base = base_text;
  for (const SortKey& k : sorted) {
    std::string_view name(names.data() + k.tag, k.name_len);
    entries.push_back({std::string(name), norvu::vault::path_join(base, name), k.is_dir, std::nullopt});
  }
  order.release_if_large();
  if (names.capacity() > (8u << 20)) std::string().swap(names);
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
                           norvu::vault::utf8_lossy_owned(norvu::vault::path_join(dir_path, name)), is_dir, std::nullopt});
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
