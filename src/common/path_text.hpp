// Path texts by component rules (not std::filesystem's), shared by every layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvu {

inline constexpr const char* kNulInPath = "file name contained an unexpected NUL byte";

// The folder part: "a/b" -> "a", "a" -> "", "/a" -> "/", "a/b/" -> "a",
// "a/.." -> "a"; none for "/", "" and a bare prefix.
std::optional<std::string> path_parent(std::string_view path);
// The last component when it is a plain name: "a/b/" -> "b"; none for "/",
// "a/..", "." and "".
std::optional<std::string> path_file_name(std::string_view path);
// dir + "/" + name, without doubling a trailing separator.
std::string path_join(std::string_view dir, std::string_view name);

}  // namespace norvu
