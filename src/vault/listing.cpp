#include "vault/listing.hpp"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <latch>
#include <memory>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

#include "app/commands.hpp"
#include "common/os_error.hpp"
#include "vault/fs_util.hpp"
#include "vault/vault_links.hpp"

namespace norvu_app_lib {

using norvu::FileEntry;
using norvu::platform::UniqueFd;
using norvu::vault::DirReader;
using norvu::vault::VaultLinks;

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

// Stable LSD radix sort of v[0..n) on (hi, lo), using tmp[0..n): no
// mispredicted comparisons, and a byte that is the same in every key (common:
// "note 0", ".md") costs no pass.
void radix_sort(RadixKey* v, std::size_t n, RadixKey* tmp) {
  if (n < 2) return;
  if (n < 64) {
    std::stable_sort(v, v + n,
                     [](const RadixKey& x, const RadixKey& y) { return x.hi != y.hi ? x.hi < y.hi : x.lo < y.lo; });
    return;
  }
  static_assert(sizeof(std::uint32_t) * 16 * 256 == 16384);
  std::uint32_t counts[16][256];
  std::memset(counts, 0, sizeof counts);
  for (std::size_t i = 0; i < n; ++i) {
    const RadixKey& k = v[i];
    for (unsigned b = 0; b < 8; ++b) {
      ++counts[b][(k.lo >> (8 * b)) & 0xFF];
      ++counts[8 + b][(k.hi >> (8 * b)) & 0xFF];
    }
  }
  RadixKey* src = v;
  RadixKey* dst = tmp;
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
  if (src != v) std::memcpy(v, src, n * sizeof(RadixKey));
}

inline bool key_less(const RadixKey& x, const RadixKey& y) {
  using U = unsigned __int128;
  return (U(x.hi) << 64 | x.lo) < (U(y.hi) << 64 | y.lo);
}

// Merges the sorted a..ae and b..be into out; on equal keys a's come first.
// The choice is a select rather than a branch: which side wins is a coin toss.
void merge_two(const RadixKey* a, const RadixKey* ae, const RadixKey* b, const RadixKey* be, RadixKey* out) {
  while (a != ae && b != be) {
    bool take_b = key_less(*b, *a);
    *out++ = *(take_b ? b : a);
    b += take_b;
    a += !take_b;
  }
  out = std::copy(a, ae, out);
  std::copy(b, be, out);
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
    Group& g = is_dir ? dirs_ : files_;
    g.keys.push_back({prefix_of(lower, 0), prefix_of(lower, 8), off, tag});
    // Each full run is sorted while it is still in the cache, and runs alike in
    // length are merged, while a big folder's reading would keep this thread
    // waiting anyway: what is left for the end is a short run and a few merges.
    if (g.keys.size() - g.sorted == kRun) {
      tmp_.resize(std::max(tmp_.size(), kRun));
      radix_sort(g.keys.data() + g.sorted, kRun, tmp_.data());
      g.sorted += kRun;
      g.runs.push_back(kRun);
      while (g.runs.size() > 1 && g.runs.back() == g.runs[g.runs.size() - 2]) merge_last_runs(g);
    }
  }
  void reserve(std::size_t n) { files_.keys.reserve(n); }
  std::size_t size() const { return dirs_.keys.size() + files_.keys.size(); }
  // Empties it but keeps its memory, which is already paged in for the next listing.
  void clear() {
    arena_.clear();
    dirs_.keys.clear();
    files_.keys.clear();
    dirs_.sorted = files_.sorted = 0;
    dirs_.runs.clear();
    files_.runs.clear();
  }
  // Gives the memory back after a listing far larger than usual.
  void release_if_large() {
    constexpr std::size_t kKeep = 16u << 20;
    std::size_t held =
        (dirs_.keys.capacity() + files_.keys.capacity() + tmp_.capacity()) * sizeof(RadixKey) + arena_.capacity();
    if (held > kKeep) {
      std::vector<RadixKey>().swap(dirs_.keys);
      std::vector<RadixKey>().swap(files_.keys);
      std::vector<RadixKey>().swap(tmp_);
      std::string().swap(arena_);
    }
  }
  // Puts the added names in order: folders first, then by the lower-case
  // bytes, then in the order they were added.
  void sort() {
    sort_group(dirs_);
    sort_group(files_);
  }
  // Calls fn(name, is_dir, tag) for the names at lo..hi-1 in that order, after sort().
  template <typename Fn>
  void each_sorted(std::size_t lo, std::size_t hi, Fn&& fn) const {
    std::size_t d = dirs_.keys.size();
    if (lo < d) visit(dirs_.keys, lo, std::min(hi, d), true, fn);
    if (hi > d) visit(files_.keys, lo > d ? lo - d : 0, hi - d, false, fn);
  }

 private:
  // Names are sorted in runs of this many as they are added, then merged.
  static constexpr std::size_t kRun = 8192;
  struct Group {
    std::vector<RadixKey> keys;
    std::size_t sorted = 0;          // keys[0..sorted) are sorted runs
    std::vector<std::size_t> runs;  // their lengths, from the front
  };

  // Merges the group's last two runs into one. The last merge of a group
  // leaves the keys in tmp_, and the two trade places.
  void merge_last_runs(Group& g) {
    std::size_t b = g.runs.back();
    g.runs.pop_back();
    std::size_t a = g.runs.back();
    std::size_t hi = g.sorted, mid = hi - b, lo = mid - a;
    RadixKey* k = g.keys.data();
    if (lo == 0 && hi == g.keys.size()) {
      tmp_.resize(hi);
      merge_two(k, k + mid, k + mid, k + hi, tmp_.data());
      g.keys.swap(tmp_);
    } else {
      tmp_.resize(std::max(tmp_.size(), a + b));
      merge_two(k + lo, k + mid, k + mid, k + hi, tmp_.data());
      std::memcpy(k + lo, tmp_.data(), (a + b) * sizeof(RadixKey));
    }
    g.runs.back() = a + b;
  }

  std::uint16_t len_at(std::uint32_t off, int which) const {
    std::uint16_t n;
    std::memcpy(&n, arena_.data() + off + 2 * which, 2);
    return n;
  }
  std::string_view lower_of(std::uint32_t off) const {
    return std::string_view(arena_.data() + off + 4 + len_at(off, 0), len_at(off, 1));
  }

  template <typename Fn>
  void visit(const std::vector<RadixKey>& keys, std::size_t lo, std::size_t hi, bool is_dir, Fn& fn) const {
    const char* a = arena_.data();
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = lo; i < hi; ++i) {
      if (i + kAhead < hi) __builtin_prefetch(a + keys[i + kAhead].off);
      const RadixKey& k = keys[i];
      fn(std::string_view(a + k.off + 4, len_at(k.off, 0)), is_dir, k.tag);
    }
  }

  void sort_group(Group& g) {
    std::vector<RadixKey>& keys = g.keys;
    const std::size_t n = keys.size();
    if (n > g.sorted) {
      tmp_.resize(std::max(tmp_.size(), n - g.sorted));
      radix_sort(keys.data() + g.sorted, n - g.sorted, tmp_.data());
      g.runs.push_back(n - g.sorted);
      g.sorted = n;
    }
    while (g.runs.size() > 1) merge_last_runs(g);
    // Keys alike in their first sixteen bytes: the rest of the names decides,
    // and the sort so far has kept them in the order they were added.
    std::size_t i = 0;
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
  Group dirs_, files_;
  std::vector<RadixKey> tmp_;
};

// The entries at lo..hi-1 of the order, each built in its place.
void build_range(const KeyedOrder& order, const std::string& prefix, FileEntry* out, std::size_t lo, std::size_t hi) {
  FileEntry* entry = out + lo;
  order.each_sorted(lo, hi, [&](std::string_view name, bool is_dir, std::uint32_t) {
    entry->name.assign(name);
    entry->path.reserve(prefix.size() + name.size());
    entry->path.append(prefix).append(name);
    entry->is_dir = is_dir;
    ++entry;
  });
}

// What the threads building one listing share. Helpers hold it until they
// are done with it, so one that starts late finds nothing left and leaves
// without the caller waiting for it.
struct BuildShare {
  static constexpr std::size_t kChunk = 2048;
  BuildShare(const KeyedOrder& o, const std::string& p, FileEntry* out, std::size_t count)
      : order(o),
        prefix(p),
        entries(out),
        n(count),
        chunks((count + kChunk - 1) / kChunk),
        built(static_cast<std::ptrdiff_t>(chunks)) {}
  const KeyedOrder& order;
  const std::string& prefix;
  FileEntry* const entries;
  const std::size_t n, chunks;
  std::atomic<bool> failed{false};
  std::atomic<std::size_t> next{0};
  std::latch built;  // chunks done (or given up)
  std::mutex failure_mutex;
  std::exception_ptr failure;

  void fail() {
    std::lock_guard lock(failure_mutex);
    if (!failure) failure = std::current_exception();
    failed = true;
  }
  // Chunks until none is left. Once the last is counted, only the share
  // itself is read: the caller may be gone.
  void build_chunks() {
    for (std::size_t c; (c = next.fetch_add(1)) < chunks;) {
      if (!failed) {
        try {
          build_range(order, prefix, entries, c * kChunk, std::min(n, (c + 1) * kChunk));
        } catch (...) {
          fail();
        }
      }
      built.count_down();
    }
  }
};

// Sorts the order and fills in `entries`, one for each name. A big folder's
// entries are built on a few threads, a chunk at a time: allocating the
// strings is most of the work, and each chunk's allocations stay together, in
// the order the list will be freed in.
void fill_sorted(KeyedOrder& order, const std::string& prefix, std::vector<FileEntry>& entries) {
  constexpr std::size_t kPerThread = 16384;
  constexpr std::size_t kMaxThreads = 4;
  const std::size_t n = entries.size();
  std::size_t threads = std::min(kMaxThreads, std::max<std::size_t>(1, n / kPerThread));
  if (threads > 1) {
    static const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    threads = std::min(threads, cores);
  }
  order.sort();
  if (threads == 1) {
    build_range(order, prefix, entries.data(), 0, n);
    return;
  }
  // A new thread takes a while to get going: this one starts on the chunks at
  // once, and the helpers take what is left when they come.
  auto share = std::make_shared<BuildShare>(order, prefix, entries.data(), n);
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      std::thread([share] { share->build_chunks(); }).detach();
    } catch (const std::system_error&) {
      break;  // the ones started, or this thread alone, do it all
    }
  }
  share->build_chunks();
  share->built.wait();
  if (share->failure) std::rethrow_exception(share->failure);
}

}  // namespace

void sort_file_entries(std::vector<FileEntry>& entries) {
  KeyedOrder order;
  order.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    order.add(entries[i].name, entries[i].is_dir, static_cast<std::uint32_t>(i));
  std::vector<FileEntry> sorted;
  sorted.reserve(entries.size());
  order.sort();
  order.each_sorted(0, order.size(),
                    [&](std::string_view, bool, std::uint32_t i) { sorted.push_back(std::move(entries[i])); });
  entries = std::move(sorted);
}

Result<std::vector<FileEntry>> read_directory(const std::string& path) {
  auto st = norvu::vault::stat_path(path);
  if (!st) return norvu::fail("Path does not exist: " + path);
  if (!S_ISDIR(st->st_mode)) return norvu::fail("Path is not a directory: " + path);
  DirReader dir(AT_FDCWD, path.c_str());
  if (!dir.ok()) return norvu::fail("Failed to read directory: " + norvu::os_error(dir.error()));

  // Names go to one arena first; the entries are filled in once the order is
  // known, each in its place. The scratch space stays with the thread: the
  // next listing finds it paged in.
  // (Named through a reference so that the taking thread fills this thread's.)
  thread_local KeyedOrder scratch;
  KeyedOrder& order = scratch;
  order.clear();
  // The list is made as the names come, while a big folder's reading goes on.
  // A big folder's size in bytes gives a first guess of its length.
  std::vector<FileEntry> entries;
  auto reserve_for = [&](std::size_t count) {
    entries.reserve(count);
    norvu::vault::advise_huge_pages(entries.data(), count * sizeof(FileEntry));
  };
  constexpr std::size_t kMinGuess = 1024, kMaxGuess = 1u << 18;
  std::size_t guess = std::min<std::size_t>(static_cast<std::size_t>(std::max<off_t>(st->st_size, 0)) / 32, kMaxGuess);
  if (guess >= kMinGuess) reserve_for(guess);
  auto take_entries = [&] {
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
      if (entries.size() == entries.capacity()) reserve_for(std::max<std::size_t>(16, 2 * entries.capacity()));
      entries.emplace_back();
    }
  };
  // A big folder's entries are taken on a thread of their own while this one
  // goes on reading: the kernel's part is most of the time.
  if (dir.split_if_large(st->st_size)) {
    std::exception_ptr failure;
    std::thread taker;
    try {
      taker = std::thread([&] {
        try {
          take_entries();
        } catch (...) {
          failure = std::current_exception();
          dir.stop();
        }
      });
    } catch (const std::system_error&) {
      dir.unsplit();
    }
    if (taker.joinable()) {
      dir.pump();
      taker.join();
    } else {
      take_entries();
    }
    if (failure) std::rethrow_exception(failure);
  } else {
    take_entries();
  }
  // A folder that was once far bigger keeps its size in bytes.
  if (entries.capacity() > 2 * entries.size() + kMinGuess) entries.shrink_to_fit();

  // The names are valid UTF-8 by now, so the joined path is whenever the folder's is.
  // What path_join would put before each name:
  std::string prefix = norvu::vault::utf8_lossy(path);
  if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
  fill_sorted(order, prefix, entries);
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
  // Links that leave the workspace are not walked, and each folder once only
  // (or again nearer the top): a loop or a link to /usr would multiply the
  // work or leave the vault.
  VaultLinks links;
};

// Walks the folder open at `fd`, reached at `depth` by the path `dir_path`.
bool walk(Walk& w, UniqueFd fd, const std::string& dir_path, std::uint32_t depth) {
  if (depth > kMaxDepth || w.results.size() >= w.limit) return w.results.size() >= w.limit;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return false;
  auto visit = w.links.visit(st, depth);
  if (visit == VaultLinks::Visit::Again) return false;
  // A folder walked before, but deeper, where the depth limit cut off what it
  // holds: its entries are reported already; only its folders go further now.
  const bool report = visit == VaultLinks::Visit::First;
  DirReader dir(std::move(fd));
  DirReader::Entry e;
  while (dir.next(e)) {
    std::string_view name = e.name;
    if (name[0] == '.') continue;
    bool is_dir = dir.is_dir(e);
    if (report) {
      bool match = w.query.empty();
      if (!match) {
        if (norvu::vault::is_valid_utf8(name))
          norvu::vault::lower_case_into(name, w.lower);
        else
          norvu::vault::lower_case_into(norvu::vault::utf8_lossy(name), w.lower);
        match = w.lower.find(w.query) != std::string::npos;
      }
      if (match) {
        w.results.push_back({norvu::vault::utf8_lossy(name),
                             norvu::vault::utf8_lossy_owned(norvu::vault::path_join(dir_path, name)), is_dir,
                             std::nullopt});
        if (w.results.size() >= w.limit) return true;
      }
    }
    if (is_dir && depth < kMaxDepth && !name.starts_with("node_modules") && !name.starts_with("target")) {
      std::string child = norvu::vault::path_join(dir_path, name);
      UniqueFd sub(w.links.open_entry(dir.fd(), name.data(), child, O_RDONLY | O_DIRECTORY));
      if (sub && walk(w, std::move(sub), child, depth + 1)) return true;
    }
  }
  return false;
}

}  // namespace

bool search_recursive(const std::string& dir, std::uint32_t depth, const std::string& query_lower, std::uint64_t limit,
                      std::vector<FileEntry>& results) {
  if (depth > kMaxDepth || results.size() >= limit) return results.size() >= limit;
  if (dir.find('\0') != std::string::npos) return false;
  Walk w{query_lower, limit, results, {}, VaultLinks(dir)};
  if (!w.links.ok()) return false;
  UniqueFd top(::openat(w.links.root_fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return top && walk(w, std::move(top), dir, depth);
}

Result<std::vector<FileEntry>> search_files(const std::string& workspace, const std::string& query,
                                            std::optional<std::uint64_t> limit) {
  std::vector<FileEntry> results;
  search_recursive(workspace, 0, norvu::vault::lower_case(query), limit.value_or(20), results);
  sort_file_entries(results);
  return results;
}

}  // namespace norvu_app_lib
