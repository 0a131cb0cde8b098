/*
 * Text and file-system helpers for the vault. utf8_seq is the one decoder: it yields either a
 * whole valid sequence or the span to replace, and both the UTF-8 check and the lossy repair build
 * on it. lower_case_into takes an ASCII fast path and otherwise uses an ICU case map kept per
 * thread. create_dir_all makes missing parents by recursion and treats a folder that already
 * exists, or appears meanwhile, as success. remove_tree empties a folder through descriptors
 * opened without following links, so links inside are removed rather than followed, then removes
 * the folder.
 */
#include "vault/fs_util.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unicode/ucasemap.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/os_error.hpp"

namespace norvu::vault {

// --- text -------------------------------------------------------------------

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 with `consumed` set to the
// length of the maximal invalid subpart (at least 1).
std::size_t utf8_seq(const unsigned char* s, std::size_t n, std::size_t i, std::size_t& consumed) {
  unsigned char b0 = s[i];
  if (b0 < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only start overlong two-byte forms, so lead bytes begin at C2.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // E0 needs a second byte of at least A0 to rule out overlong forms; ED stops at 9F to rule out
    // surrogates.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    // F0 starts at 90 to rule out overlong forms; F4 stops at 8F so nothing passes U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes 80–BF and leads C0, C1 and F5–FF start nothing valid; each is replaced on
    // its own.
    consumed = 1;
    return 0;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    // Running out of input ends the sequence as invalid.
    if (i + k >= n) break;
    unsigned char b = s[i + k];
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) break;
  }
  if (k == need + 1) return need + 1;
  // k counts the lead and the continuation bytes that fitted, so the offending byte is left for
  // the next step: for E2 82 41, consumed is 2 and 41 is then read as ASCII.
  consumed = k;
  return 0;
}

// The root locale gives the language-neutral full mapping.
struct CaseMap {
  UCaseMap* map = nullptr;
  CaseMap() {
    UErrorCode ec = U_ZERO_ERROR;
    // A failed open leaves map null, and lower_case_into then returns its input unchanged.
    map = ucasemap_open("", U_FOLD_CASE_DEFAULT, &ec);
    if (U_FAILURE(ec)) map = nullptr;
  }
  ~CaseMap() {
    if (map) ucasemap_close(map);
  }
  CaseMap(const CaseMap&) = delete;
  CaseMap& operator=(const CaseMap&) = delete;
};

bool all_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  auto s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  while (i < n) {
    // Plain ASCII runs go eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      // A byte with its high bit set stops the fast scan at this word, and the decoder starts from
      // the word's first byte.
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    std::size_t consumed = 0;
    std::size_t len = utf8_seq(s, n, i, consumed);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  // Pure ASCII is valid UTF-8 and is copied untouched.
  if (all_ascii(bytes)) return std::string(bytes);
  auto s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  std::string out;
  out.reserve(n + 8);
  while (i < n) {
    std::size_t consumed = 0;
    std::size_t len = utf8_seq(s, n, i, consumed);
    if (len) {
      out.append(bytes.data() + i, len);
      i += len;
    } else {
      // Each invalid subpart becomes one U+FFFD, three bytes, so the output can outgrow the input.
      out.append("\xEF\xBF\xBD");
      i += consumed;
    }
  }
  return out;
}

std::string utf8_lossy_owned(std::string&& bytes) {
  // Valid input is moved out without a copy; only invalid input is rebuilt.
  if (is_valid_utf8(bytes)) return std::move(bytes);
  return utf8_lossy(bytes);
}

void lower_case_into(std::string_view utf8, std::string& out) {
  // The ASCII pass writes in place; at the first byte of 0x80 or above it stops, and the whole
  // string is redone through ICU.
  out.resize(utf8.size());
  bool ascii = true;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x80) {
      ascii = false;
      break;
    }
    out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  if (ascii) return;

  // One map per thread, closed when the thread ends (listings take their
  // entries on short-lived threads).
  thread_local const CaseMap case_map;
  UCaseMap* map = case_map.map;
  if (!map) {
    out.assign(utf8);
    return;
  }
  // A first guess at the size; if ICU needs more it reports the length, and the second call uses
  // exactly that.
  out.resize(utf8.size() * 3 + 4);
  UErrorCode ec = U_ZERO_ERROR;
  int32_t len = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                     static_cast<int32_t>(utf8.size()), &ec);
  if (ec == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(len));
    ec = U_ZERO_ERROR;
    len = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                               static_cast<int32_t>(utf8.size()), &ec);
  }
  // On any failure the text is returned as given, not half converted.
  if (U_FAILURE(ec)) {
    out.assign(utf8);
    return;
  }
  out.resize(static_cast<std::size_t>(len));
}

std::string lower_case(std::string_view utf8) {
  std::string out;
  lower_case_into(utf8, out);
  return out;
}

// --- system calls ----------------------------------------------------------------

void advise_huge_pages(void* data, std::size_t bytes) {
  // 2 MiB. begin is rounded up and end down to that boundary, so only whole huge pages inside the
  // buffer are advised. Data at 0x301000 with 5 MiB gives 0x400000 to 0x800000, which is 4 MiB. A
  // buffer spanning no whole page advises nothing, and the madvise result is ignored.
  constexpr std::uintptr_t kHuge = 2u << 20;
  auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

namespace {
bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }
}  // namespace

// Describes the link itself instead of its target when `follow_links` is false.
Result<struct stat> stat_path(const std::string& path, bool follow_links) {
  if (has_nul(path)) return fail(kNulInPath);
  struct stat st;
  int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return fail(last_os_error());
  return st;
}

namespace {
bool is_dir_path(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

Status create_dir_all(const std::string& path) {
  if (path.empty()) return Ok();
  if (has_nul(path)) return fail(kNulInPath);
  // Mode 0777 is narrowed by the process umask.
  if (::mkdir(path.c_str(), 0777) == 0) return Ok();
  int err = errno;
  // Any other failure, EEXIST among them, is success if a folder, reached through links, is
  // already there.
  if (err != ENOENT) {
    if (is_dir_path(path)) return Ok();
    return fail(os_error(err));
  }
  auto parent = path_parent(path);
  // ENOENT with no parent left to create.
  if (!parent) return fail("failed to create whole tree");
  if (auto st = create_dir_all(*parent); !st) return st;
  if (::mkdir(path.c_str(), 0777) == 0) return Ok();
  err = errno;
  // Another process may have made it between the calls; a folder there counts as success.
  if (is_dir_path(path)) return Ok();
  return fail(os_error(err));
}

namespace {

// Empties the folder open at `fd` (opened without following links).
int remove_contents(int fd) {
  // Returns 0 on success or an errno value; entries that vanish meanwhile (ENOENT) are skipped.
  DirReader dir(fd, ".", false);
  if (!dir.ok()) return dir.error();
  DirReader::Entry e;
  while (dir.next(e)) {
    std::string name(e.name);
    bool sub = e.type == DT_DIR;
    if (e.type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        return errno;
      }
      sub = S_ISDIR(st.st_mode);
    }
    if (sub) {
      // O_NOFOLLOW so a folder swapped for a link is not followed out of the tree; recursion holds
      // one open descriptor per level of depth.
      int child = ::openat(dir.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        if (errno == ENOENT) continue;
        // Replaced by something that is not a folder meanwhile: remove it as it is.
        if (errno != ENOTDIR && errno != ELOOP) return errno;
        if (::unlinkat(dir.fd(), name.c_str(), 0) != 0 && errno != ENOENT) return errno;
        continue;
      }
      int rc = remove_contents(child);
      ::close(child);
      if (rc) return rc;
      // Once emptied, the subfolder itself is removed from its parent.
      if (::unlinkat(dir.fd(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return errno;
    } else {
      if (::unlinkat(dir.fd(), name.c_str(), 0) != 0 && errno != ENOENT) return errno;
    }
  }
  // Reports a listing that stopped on an error rather than at its end.
  return dir.error();
}

// A "." or ".." component would make the removal reach the folder itself or
// its parent; such paths never come from a listing.
bool has_dot_component(std::string_view path) {
  size_t start = 0;
  // Empty parts, from "a//b" or a trailing slash, are allowed; only "." and ".." count, as in
  // "a/../b".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "." || part == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

Status remove_tree(const std::string& path) {
  if (has_nul(path)) return fail(kNulInPath);
  if (has_dot_component(path)) return fail(os_error(EINVAL));
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return fail(last_os_error());
  // A link, even one to a folder, is removed itself and its target left in place.
  if (S_ISLNK(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) return fail(last_os_error());
    return Ok();
  }
  // A path that is not a folder fails here with ENOTDIR.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(last_os_error());
  int rc = remove_contents(fd);
  ::close(fd);
  if (rc) return fail(os_error(rc));
  if (::rmdir(path.c_str()) != 0) return fail(last_os_error());
  return Ok();
}

std::string too_large_to_open(const std::string& path, std::uint64_t size) {
  // Decimal megabytes, with the size rounded up and the limit down, so 1,000,001 bytes shows as 2
  // MB.
  constexpr std::uint64_t kMB = 1'000'000;
  return path + " is too large to open here (" + std::to_string((size + kMB - 1) / kMB) + " MB, limit " +
         std::to_string(kMaxOpenBytes / kMB) + " MB)";
}

}  // namespace norvu::vault
