/*
 * Copies the bundled agents, rules and skills from a zip archive in the resource folder into
 * ~/.claude, and keeps a manifest there with the SHA-256 of every file it wrote. On each run
 * install_defaults loads the manifest, then for each archive entry writes the file when the target
 * is absent, rewrites it when the target still hashes to its recorded digest, and otherwise leaves
 * it alone. It then regenerates a skills index by the same rule and saves the manifest last.
 * skills_from_index and get_skills read that index back into skill names, and shell_home_dir and
 * install_claude_defaults supply the folders.
 */
#include "claude/defaults_installer.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <openssl/evp.h>
#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "app/commands.hpp"
#include "claude/locate.hpp"
#include "common/debug_quote.hpp"
#include "common/os_error.hpp"
#include "json/value.hpp"
#include "platform/fd.hpp"
#include "platform/replace_file.hpp"

namespace norvu::defaults {
namespace fs = std::filesystem;

// EVP_Digest sets `len` to the digest size, 32 for SHA-256, so the text is 64 characters long;
// each byte becomes its high nibble and then its low one, so 0xAB gives "ab".
std::string sha256_bytes(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(kHex[md[i] >> 4]);
    out.push_back(kHex[md[i] & 0xF]);
  }
  return out;
}

// A single non-string value rejects the whole text, not just that key. An empty object yields an
// empty map rather than nothing, and install_defaults treats the two the same way, as no file
// known.
std::optional<std::map<std::string, std::string>> parse_manifest(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::nullopt;
  const json::Object* obj = parsed->as_object();
  if (!obj) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : *obj) {
    const std::string* s = value.as_string();
    if (!s) return std::nullopt;
    out.emplace(key, *s);
  }
  return out;
}

std::vector<std::string> skill_index_lines(const std::vector<std::string>& rel_paths) {
  std::vector<std::string> out;
  out.reserve(rel_paths.size());
  for (const auto& r : rel_paths) out.push_back("@" + r);
  return out;
}

namespace {

// symlink_status does not follow links, so a dangling link still counts as present; an error while
// checking counts as absent.
bool path_present(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

// Read in binary so the bytes hash the same as on disk; only a hard read error (badbit) gives
// nothing, and an empty file gives an empty string.
std::optional<std::string> read_whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(ss).str();
}

namespace {

// Write through a sibling temporary and rename over the target, so a crash
// never leaves a cut file behind (a cut default would count as user-modified).
// The files are ours: a link in the way is replaced and no mode is kept.
constexpr platform::ReplaceOptions kDefaultsReplace{
    .follow_links = false, .keep_mode = false, .sync = platform::Sync::kNone};

// Only success is reported and replace_file's error text is dropped; on failure the callers leave
// the manifest entry for that path unchanged.
bool write_atomically(const fs::path& target, std::string_view data) {
  return platform::replace_file(target, data, kDefaultsReplace).ok();
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Only plain relative paths may land under ~/.claude: no "", "." or ".."
// component could then step outside it.
bool safe_relative(std::string_view r) {
  // Each '/'-separated part is checked in turn: "skills/a/SKILL.md" passes, while "a//b", "a/" and
  // "a/../b" fail on an empty or dot part; a leading slash makes the first part empty, so absolute
  // paths are refused too.
  size_t start = 0;
  while (true) {
    size_t slash = r.find('/', start);
    std::string_view part = r.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Reads in 16 KiB blocks until zip_fread returns 0; a failed stat or open, a negative read or a
// failed close gives nothing, so the caller skips the entry instead of installing part of it.
std::optional<std::string> read_entry(zip_t* za, zip_uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, index, 0, &st) != 0) return std::nullopt;
  zip_file_t* zf = zip_fopen_index(za, index, 0);
  if (!zf) return std::nullopt;
  std::string out;
  char buf[16384];
  while (true) {
    zip_int64_t n = zip_fread(zf, buf, sizeof buf);
    if (n < 0) {
      zip_fclose(zf);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  if (zip_fclose(zf) != 0) return std::nullopt;  // a CRC mismatch shows here
  return out;
}

// The deleter for the archive handle: zip_discard closes the archive without writing anything
// back, which fits an archive that is only read.
struct ZipCloser {
  void operator()(zip_t* za) const { zip_discard(za); }
};

}  // namespace

// A HOME that is set but empty falls through to the user database; getpwuid_r gets a fixed
// 4096-byte buffer, and a missing entry, an empty home field or an entry that needs more room ends
// in the error text.
Result<fs::path> shell_home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir && *found->pw_dir)
    return fs::path(found->pw_dir);
  return fail("the home directory could not be found");
}

void install_defaults(const Result<fs::path>& resource_dir, const Result<fs::path>& home, std::ostream& report) {
  static constexpr std::string_view kTag = "[Norvu] ";
  auto say = [&](std::string_view line) { report << kTag << line << '\n' << std::flush; };

  // Each early return below leaves one report line and writes nothing: no resource folder, no
  // archive (a failed existence check counts as none), or no home.
  if (!resource_dir) {
    say("resource_dir error: " + resource_dir.error());
    return;
  }
  const fs::path archive = *resource_dir / "claude-defaults.zip";
  std::error_code ec;
  if (!fs::exists(archive, ec)) {
    say("defaults zip not found at " + norvu::debug_quoted(archive.string()));
    return;
  }
  if (!home) {
    say("home_dir error: " + home.error());
    return;
  }
  const fs::path claude_dir = *home / ".claude";
  // create_directories also succeeds when the folder already exists; only a real error stops the
  // run here.
  fs::create_directories(claude_dir, ec);
  if (ec) {
    say("cannot create ~/.claude: " + os_error(ec.value()));
    return;
  }

  std::map<std::string, std::string> manifest;
  const fs::path manifest_path = claude_dir / std::string(kManifestName);
  // A missing, unreadable or malformed manifest leaves this empty, so every existing file is then
  // treated as the user's own and only absent ones are written.
  if (auto text = read_whole(manifest_path)) {
    if (auto m = parse_manifest(*text)) manifest = std::move(*m);
  }

  // libzip reads from this buffer in place (freep is 0, so libzip never frees it); archive_bytes
  // is declared before `za`, so it is destroyed after the archive handle and outlives every read.
  std::string archive_bytes;
  {
    platform::UniqueFd fd(platform::open_cloexec(archive, O_RDONLY));
    if (!fd) {
      say("cannot open zip: " + last_os_error());
      return;
    }
    if (Status read = platform::read_to_end(fd.get(), archive_bytes); !read) {
      say("cannot open zip: " + read.error());
      return;
    }
  }

  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* src = zip_source_buffer_create(archive_bytes.data(), archive_bytes.size(), 0, &zerr);
  std::unique_ptr<zip_t, ZipCloser> za;
  if (src) {
    // On success the archive takes ownership of `src`; on failure it does not, so the source is
    // freed here.
    za.reset(zip_open_from_source(src, ZIP_RDONLY, &zerr));
    if (!za) zip_source_free(src);
  }
  if (!za) {
    say(std::string("cannot parse zip: ") + zip_error_strerror(&zerr));
    zip_error_fini(&zerr);
    return;
  }
  zip_error_fini(&zerr);

  std::vector<std::string> skills;
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), 0);
    if (!raw) continue;
    const std::string name = raw;
    // Only files under the archive's top-level "folder/" are used; directory entries end in '/'
    // and are skipped.
    if (name.find("__MACOSX") != std::string::npos || name.find(".DS_Store") != std::string::npos) continue;
    if (name.empty() || name.back() == '/' || !starts_with(name, "folder/")) continue;
    // Drops the 7 bytes of "folder/": "folder/skills/pdf/SKILL.md" becomes "skills/pdf/SKILL.md",
    // which serves both as the path under ~/.claude and as the manifest key.
    const std::string rel = name.substr(7);
    if (!starts_with(rel, "agents/") && !starts_with(rel, "rules/") && !starts_with(rel, "skills/")) continue;
    if (!safe_relative(rel)) continue;
    // The skill is listed before its content is read, so a skill entry that then fails to read
    // still appears in the index.
    if (starts_with(rel, "skills/")) skills.push_back(rel);

    auto content = read_entry(za.get(), static_cast<zip_uint64_t>(i));
    if (!content) continue;
    const std::string digest = sha256_bytes(*content);
    const fs::path target = claude_dir / rel;

    // For an absent target the parent folders are made first (an error there shows up as a failed
    // write), and only a successful write records the new digest.
    if (!path_present(target)) {
      fs::create_directories(target.parent_path(), ec);
      if (write_atomically(target, *content)) {
        manifest[rel] = digest;
        say("installed: " + rel);
      }
      continue;
    }
    auto known = manifest.find(rel);
    // A path the manifest does not know was never written by the installer, so it is left as it
    // is.
    if (known == manifest.end()) continue;  // the user's own file
    auto current = read_whole(target);
    if (!current) continue;
    // The file still hashes to what was last written, so the user has not changed it and it is
    // replaced with the archive's version; an unchanged default is therefore rewritten and
    // reported as updated on every run.
    if (sha256_bytes(*current) == known->second) {
      if (write_atomically(target, *content)) {
        known->second = digest;
        say("updated: " + rel);
      }
    } else {
      say("skipped (user-modified): " + rel);
    }
  }

  if (!skills.empty()) {
    // Sorting makes the index text, and so its digest, independent of archive order:
    // "skills/b/x.md" and "skills/a/y.md" give the header, then "@skills/a/y.md", then
    // "@skills/b/x.md", ending in a newline.
    std::stable_sort(skills.begin(), skills.end());
    std::string index(kIndexHeader);
    const auto lines = skill_index_lines(skills);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i) index += '\n';
      index += lines[i];
    }
    index += '\n';
    const std::string key(kIndexName);
    const fs::path index_path = claude_dir / key;
    bool write = false;
    // Same rule as for files: write when the index is absent, or when it still matches the digest
    // recorded under its own name; a present index that the manifest does not know is left alone.
    if (!path_present(index_path)) {
      write = true;
    } else if (auto known = manifest.find(key); known != manifest.end()) {
      auto current = read_whole(index_path);
      write = current && sha256_bytes(*current) == known->second;
    }
    if (write && write_atomically(index_path, index)) {
      manifest[key] = sha256_bytes(index);
      say("generated: norvu-skills.md");
    }
  }

  // The manifest is saved last, with its keys in map order, even when nothing changed; a failed
  // save is ignored, and the next run then reads the previous manifest.
  json::Object obj;
  for (auto& [k, v] : manifest) obj.emplace(k, json::Value(v));
  (void)write_atomically(manifest_path, json::to_pretty(json::Value(std::move(obj))));
}

namespace {

// Unicode White_Space, as UTF-8 byte sequences.
size_t white_space_len(std::string_view s) {
  // Returns the byte length of one White_Space character at the start of `s`, or 0. Space and 0x09
  // to 0x0D take one byte; otherwise only two- and three-byte lead bytes are decoded, so C2 A0
  // gives code point A0, which is in the list, and the result is 2.
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto cp_at = [&](size_t& len) -> unsigned {
    if (c >= 0xC2 && c <= 0xDF && s.size() >= 2) {
      len = 2;
      return ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[1]) & 0x3Fu);
    }
    if (c >= 0xE0 && c <= 0xEF && s.size() >= 3) {
      len = 3;
      return ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[1]) & 0x3Fu) << 6) |
             (static_cast<unsigned char>(s[2]) & 0x3Fu);
    }
    len = 0;
    return 0;
  };
  size_t len = 0;
  unsigned cp = cp_at(len);
  if (!len) return 0;
  bool ws = cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
            cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
  return ws ? len : 0;
}

// Length of a White_Space character that ends `s`, or 0.
size_t trailing_white_space_len(std::string_view s) {
  // Tries the last 1, 2 and then 3 bytes; a one-byte tail can only match ASCII, and a string
  // ending in E3 80 80 matches at length 3.
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    std::string_view tail = s.substr(s.size() - len);
    if (white_space_len(tail) == len) return len;
  }
  return 0;
}

// Strips whole characters from the front and then from the back until neither end holds one; a
// string made only of white space becomes empty.
std::string_view trim_unicode(std::string_view s) {
  while (size_t n = white_space_len(s)) s.remove_prefix(n);
  while (size_t n = trailing_white_space_len(s)) s.remove_suffix(n);
  return s;
}

}  // namespace

std::vector<std::string> skills_from_index(std::string_view text) {
  std::vector<std::string> names;
  // Text that is not valid UTF-8 yields no names at all.
  if (!simdjson::validate_utf8(text.data(), text.size())) return names;
  size_t start = 0;
  // Together with the break below, `<=` makes a text ending in "\n" yield one final empty line,
  // and makes an empty text one empty line.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // One '\r' is dropped before trimming, so "\r\n" line ends work the same way as "\n".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_unicode(line);
    static constexpr std::string_view kPrefix = "@skills/";
    // "  @skills/pdf/SKILL.md\r" trims to "@skills/pdf/SKILL.md" and gives "pdf"; a bare
    // "@skills/pdf" also gives "pdf", while "@skills/" gives an empty name, which is dropped.
    if (starts_with(line, kPrefix)) {
      std::string_view rest = line.substr(kPrefix.size());
      std::string name(rest.substr(0, rest.find('/')));
      // Duplicates are found by a linear search, so the first appearance keeps its place.
      if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return names;
}

}  // namespace norvu::defaults

namespace norvu_app_lib {

// An empty resource folder becomes an error text, so install_defaults reports it and stops; all
// report lines go to standard error.
void install_claude_defaults(AppHandle& app) {
  namespace fs = std::filesystem;
  const fs::path dir = app.resource_dir();
  norvu::Result<fs::path> resources = dir.empty()
                                          ? norvu::Result<fs::path>(norvu::fail("the resource folder is unknown"))
                                          : norvu::Result<fs::path>(dir);
  norvu::defaults::install_defaults(resources, norvu::defaults::shell_home_dir(), std::cerr);
}

// Uses get_home_dir rather than shell_home_dir, so the two lookups can differ; with no usable HOME
// or USERPROFILE the path is relative to the working directory. A missing or unreadable index
// gives an empty list.
std::vector<std::string> get_skills() {
  const std::filesystem::path index =
      std::filesystem::path(get_home_dir()) / ".claude" / std::string(norvu::defaults::kIndexName);
  auto text = norvu::defaults::read_whole(index);
  if (!text) return {};
  return norvu::defaults::skills_from_index(*text);
}

}  // namespace norvu_app_lib
