// Path texts, names and POSIX file operations shared by the vault commands.
// Errors are the bare system message ("No such file or directory (os error 2)");
// each command puts its own opening words in front.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/path_text.hpp"
#include "common/result.hpp"
#include "platform/dir_reader.hpp"

namespace norvu::vault {

// Path texts and the folder reader live below the vault; its code names them here.
using norvu::kNulInPath;
using norvu::path_file_name;
using norvu::path_join;
using norvu::path_parent;
using norvu::platform::DirReader;

// The largest file read_file and read_file_base64 hand to the page: beyond it
// the reply alone would cost the window several times the file in memory.
inline constexpr std::uint64_t kMaxOpenBytes = 100'000'000;
// "<path> is too large to open here (N MB, limit M MB)", N rounded up.
std::string too_large_to_open(const std::string& path, std::uint64_t size);

// --- text -------------------------------------------------------------------

bool is_valid_utf8(std::string_view bytes);
// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string utf8_lossy(std::string_view bytes);
// Same, keeping the string itself when it is valid already.
std::string utf8_lossy_owned(std::string&& bytes);
// Full Unicode lower-case form (context-sensitive final sigma included).
// Input must be valid UTF-8.
std::string lower_case(std::string_view utf8);
// Same, into a reused buffer (no allocation once it has grown).
void lower_case_into(std::string_view utf8, std::string& out);

// Asks the kernel to back a large, not yet touched buffer with huge pages:
// far fewer page faults when a long listing or a big encoding fills it.
void advise_huge_pages(void* data, std::size_t bytes);

// --- system calls -------------------------------------------------------------

// stat (links followed) or lstat; the error is the system message.
Result<struct stat> stat_path(const std::string& path, bool follow_links = true);
// mkdir -p from the top down; an existing folder is fine, a file in the way is not.
Status create_dir_all(const std::string& path);
// Removes path and everything below it without following any link; a link
// named by `path` itself is removed as a link. A path with a "." or ".."
// component is refused (EINVAL).
Status remove_tree(const std::string& path);

}  // namespace norvu::vault
