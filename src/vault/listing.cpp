#include "vault/listing.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "app/commands.hpp"
#include "common/os_error.hpp"
#include "vault/fs_util.hpp"
#include "vault/vault_links.hpp"

namespace norvu_app_lib {

using norvu::FileEntry;
using norvu::vault::DirReader;

bool compare_file_entries(const FileEntry& a, const FileEntry& b) {
  if (a.is_dir != b.is_dir) return a.is_dir;
  return norvu::vault::lower_case(a.name) < norvu::vault::lower_case(b.name);
}

namespace {

// A name's place in the order within its group (folders, files): the first
// sixteen lower-case bytes packed big-endian, zero past the end. `off` is where
// the name's record is in the arena, which grows in the order names are added.
struct RadixKey {
  std::uint64_t hi, lo;
  std::uint32_t off;
  std::uint32_t tag;  // the caller's own
};

// Bytes from..from+7 as a big-endian number, zero past the end.
std::uint64_t prefix_of(std::string_view s, std::size_t from) {
  unsigned char b[8] = {0};
  if (from < s.size()) std::memcpy(b, s.data() + from, std::min<std::size_t>(8, s.size() - from));
  std::uint64_t p;
  std::memcpy(&p, b, 8);
  return __builtin_bswap64(p);
}

inline unsigned digit_of(const RadixKey& k, unsigned d) {
  return static_cast<unsigned>((d < 8 ? k.lo >> (8 * d) : k.hi >> (8 * (d - 8))) & 0xFF);
}

// Stable LSD radix sort on (hi, lo): no mispredicted comparisons, and a byte
// that is the same in every key (common: "note 0", ".md") costs no pass.
void radix_sort(std::vector<RadixKey>& v, std::vector<RadixKey>& tmp) {
  const std::size_t n = v.size();
  if (n < 2) return;
  if (n < 64) {
    std::stable_sort(v.begin(), v.end(),
                     [](const RadixKey& x, const RadixKey& y) { return x.hi != y.hi ? x.hi < y.hi : x.lo < y.lo; });
    return;
  }
  static_assert(sizeof(std::uint32_t) * 16 * 256 == 16384);
  std::uint32_t counts[16][256];
  std::memset(counts, 0, sizeof counts);
  for (const RadixKey& k : v) {
    for (unsigned b = 0; b < 8; ++b) {
      ++counts[b][(k.lo >> (8 * b)) & 0xFF];
      ++counts[8 + b][(k.hi >> (8 * b)) & 0xFF];
    }
  }
  tmp.resize(n);
  RadixKey* src = v.data();
  RadixKey* dst = tmp.data();
  for (unsigned d = 0; d < 16; ++d) {
    std::uint32_t* c = counts[d];
    if (c[digit_of(src[0], d)] == n) continue;
    std::uint32_t sum = 0;
    for (unsigned i = 0; i < 256; ++i) {
      std::uint32_t t = c[i];
      c[i] = sum;
      sum += t;
    }
    for (std::size_t i = 0; i < n; ++i) dst[c[digit_of(src[i], d)]++] = src[i];
    std::swap(src, dst);
  }
  if (src != v.data()) v.swap(tmp);
}

// Each added name is kept as one record in the arena: its length and the
// length of its lower-case form (two bytes each), the name, the lower-case form.
// The listing reads each record once, in sorted order, so having the name
// beside its key costs one cache miss instead of several.
class KeyedOrder {
 public:
  void add(std::string_view name, bool is_dir, std::uint32_t tag = 0) {
    auto off = static_cast<std::uint32_t>(arena_.size());
    std::size_t lower_at = off + 4 + name.size();
    // ASCII names are lower-cased straight into the arena.
    arena_.resize(lower_at + name.size());
    char* rec = arena_.data() + off;
    std::memcpy(rec + 4, name.data(), name.size());
    char* dst = rec + 4 + name.size();
    bool ascii = true;
    for (std::size_t i = 0; i < name.size() && ascii; ++i) {
      auto c = static_cast<unsigned char>(name[i]);
      ascii = c < 0x80;
      dst[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    if (!ascii) {
      norvu::vault::lower_case_into(name, lower_);
      arena_.resize(lower_at);
      arena_.append(lower_);
      rec = arena_.data() + off;
    }
    auto name_len = static_cast<std::uint16_t>(name.size());
    auto lower_len = static_cast<std::uint16_t>(arena_.size() - lower_at);
    std::memcpy(rec, &name_len, 2);
    std::memcpy(rec + 2, &lower_len, 2);
    std::string_view lower(arena_.data() + lower_at, lower_len);
    (is_dir ? dirs_ : files_).push_back({prefix_of(lower, 0), prefix_of(lower, 8), off, tag});
  }
  void reserve(std::size_t n) { files_.reserve(n); }
  std::size_t size() const { return dirs_.size() + files_.size(); }
  // Empties it but keeps its memory, which is already paged in for the next listing.
  void clear() {
    arena_.clear();
    dirs_.clear();
    files_.clear();
  }
  // Gives the memory back after a listing far larger than usual.
  void release_if_large() {
    constexpr std::size_t kKeep = 16u << 20;
    std::size_t held = (dirs_.capacity() + files_.capacity() + tmp_.capacity()) * sizeof(RadixKey) + arena_.capacity();
    if (held > kKeep) {
      std::vector<RadixKey>().swap(dirs_);
      std::vector<RadixKey>().swap(files_);
      std::vector<RadixKey>().swap(tmp_);
      std::string().swap(arena_);
    }
  }
  // Calls fn(name, is_dir, tag) for the added names in order: folders first,
  // then by the lower-case bytes, then in the order they were added.
  template <typename Fn>
  void each_sorted(Fn&& fn) {
    sort_group(dirs_);
    sort_group(files_);
    visit(dirs_, true, fn);
    visit(files_, false, fn);
  }

 private:
  std::uint16_t len_at(std::uint32_t off, int which) const {
    std::uint16_t n;
    std::memcpy(&n, arena_.data() + off + 2 * which, 2);
    return n;
  }
  std::string_view lower_of(std::uint32_t off) const {
    return std::string_view(arena_.data() + off + 4 + len_at(off, 0), len_at(off, 1));
  }

  template <typename Fn>
  void visit(const std::vector<RadixKey>& keys, bool is_dir, Fn& fn) const {
    const char* a = arena_.data();
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i + kAhead < keys.size()) __builtin_prefetch(a + keys[i + kAhead].off);
      const RadixKey& k = keys[i];
      fn(std::string_view(a + k.off + 4, len_at(k.off, 0)), is_dir, k.tag);
    }
  }

  void sort_group(std::vector<RadixKey>& keys) {
    radix_sort(keys, tmp_);
    // Keys alike in their first sixteen bytes: the rest of the names decides,
    // and the sort so far has kept them in the order they were added.
    std::size_t i = 0, n = keys.size();
    while (i < n) {
      std::size_t j = i + 1;
      while (j < n && keys[j].hi == keys[i].hi && keys[j].lo == keys[i].lo) ++j;
      if (j - i > 1 && len_at(keys[i].off, 1) >= 16) {
        std::stable_sort(keys.begin() + i, keys.begin() + j,
                         [this](const RadixKey& x, const RadixKey& y) { return lower_of(x.off) < lower_of(y.off); });
      }
      i = j;
    }
  }

  std::string arena_, lower_;
  std::vector<RadixKey> dirs_, files_, tmp_;
};

}  // namespace

void sort_file_entries(std::vector<FileEntry>& entries) {
  KeyedOrder order;
  order.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    order.add(entries[i].name, entries[i].is_dir, static_cast<std::uint32_t>(i));
  std::vector<FileEntry> sorted;
  sorted.reserve(entries.size());
  order.each_sorted([&](std::string_view, bool, std::uint32_t i) { sorted.push_back(std::move(entries[i])); });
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
  thread_local KeyedOrder order;
  order.clear();
  std::string lossy;  // a name that was not valid UTF-8, after replacement
  DirReader::Entry e;
  while (dir.next(e)) {
    if (e.name[0] == '.') continue;
    std::string_view name = e.name;
    if (!norvu::vault::is_valid_utf8(name)) {
      lossy = norvu::vault::utf8_lossy(name);
      name = lossy;
    }
    order.add(name, dir.is_dir(e));
  }

  std::vector<FileEntry> entries;
  entries.reserve(order.size());
  norvu::vault::advise_huge_pages(entries.data(), order.size() * sizeof(FileEntry));
  // The names are valid UTF-8 by now, so the joined path is whenever the folder's is.
  // What path_join would put before each name:
  std::string prefix = norvu::vault::utf8_lossy(path);
  if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
  order.each_sorted([&](std::string_view name, bool is_dir, std::uint32_t) {
    FileEntry& entry = entries.emplace_back();
    entry.name.assign(name);
    entry.path.reserve(prefix.size() + name.size());
    entry.path.append(prefix).append(name);
    entry.is_dir = is_dir;
  });
  order.release_if_large();
  return entries;
}

namespace {

constexpr std::uint32_t kMaxDepth = 5;

struct Walk {
  const std::string& query;
  std::uint64_t limit;
  std::vector<FileEntry>& results;
  std::string lower;  // reused for every name
  // Links that leave the workspace are not walked, and each folder once only:
  // a loop or a link to /usr would multiply the work or leave the vault.
  norvu::vault::VaultLinks links;
};

bool walk(Walk& w, int parent_fd, const char* open_name, const std::string& dir_path, std::uint32_t depth) {
  if (depth > kMaxDepth || w.results.size() >= w.limit) return w.results.size() >= w.limit;
  DirReader dir(parent_fd, open_name);
  if (!dir.ok()) return false;
  struct stat st;
  if (::fstat(dir.fd(), &st) != 0 || !w.links.first_visit(st)) return false;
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
                           norvu::vault::utf8_lossy_owned(norvu::vault::path_join(dir_path, name)), is_dir,
                           std::nullopt});
      if (w.results.size() >= w.limit) return true;
    }
    if (is_dir && !name.starts_with("node_modules") && !name.starts_with("target")) {
      std::string child = norvu::vault::path_join(dir_path, name);
      if (w.links.may_follow(dir.fd(), name.data(), e.type, child) && walk(w, dir.fd(), name.data(), child, depth + 1))
        return true;
    }
  }
  return false;
}

}  // namespace

bool search_recursive(const std::string& dir, std::uint32_t depth, const std::string& query_lower, std::uint64_t limit,
                      std::vector<FileEntry>& results) {
  if (depth > kMaxDepth || results.size() >= limit) return results.size() >= limit;
  if (dir.find('\0') != std::string::npos) return false;
  Walk w{query_lower, limit, results, {}, norvu::vault::VaultLinks(dir)};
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
