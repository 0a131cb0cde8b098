// Default agents, rules and skills: copied from the bundled archive into
// ~/.claude at every start, without ever overwriting a file the user changed.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace norvu::defaults {

inline constexpr std::string_view kManifestName = ".norvu-manifest.json";
inline constexpr std::string_view kIndexName = "norvu-skills.md";
// Three lines, 115 bytes; the dash is U+2014.
inline constexpr std::string_view kIndexHeader =
    "# Norvu Skills (auto-generated \xE2\x80\x94 do not edit)\n"
    "# To activate: add `@norvu-skills.md` to your ~/.claude/CLAUDE.md\n"
    "\n";

// SHA-256 as 64 lower-case hex digits.
std::string sha256_bytes(std::string_view bytes);

// The manifest: relative path -> digest of what we last wrote there.
// Nothing when the text is not one JSON object whose values are all strings.
std::optional<std::map<std::string, std::string>> parse_manifest(std::string_view text);

// "@" + R for every R, in the same order.
std::vector<std::string> skill_index_lines(const std::vector<std::string>& rel_paths);

// The installer proper. `resource_dir` (the folder holding
// claude-defaults.zip) and `home` carry the shell's lookups or their error
// texts; one report line per event goes to `report`.
void install_defaults(const Result<std::filesystem::path>& resource_dir, const Result<std::filesystem::path>& home,
                      std::ostream& report);

// Skill names listed by an index text, first appearance first.
std::vector<std::string> skills_from_index(std::string_view text);

// A whole file, or nothing when it cannot be read.
std::optional<std::string> read_whole(const std::filesystem::path& p);

// The home folder as the desktop shell finds it: $HOME, else the user database.
Result<std::filesystem::path> shell_home_dir();

}  // namespace norvu::defaults
