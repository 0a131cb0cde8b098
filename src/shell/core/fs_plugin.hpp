// The file-system plug-in's granted commands over std::filesystem; the
// scope "**" allows every absolute path.
#pragma once

#include <string>

#include "common/result.hpp"
#include "json/value.hpp"

namespace norvu::shell {

// command: exists, mkdir, read_dir, read_file, read_text_file,
// read_text_file_lines, read_text_file_lines_next, write_text_file.
// Returns the reply value, or the error text.
Result<json::Value> fs_command(const std::string& command, const json::Value& args);

}  // namespace norvu::shell
