// Finding the user's home folder and the `claude` tool.
#pragma once

#include <chrono>
#include <string>

#include "common/result.hpp"

namespace norvu_app_lib {

// Every run of the tool made while a command waits for it is cut off after
// this long, so a hung tool cannot freeze the window for good.
inline constexpr std::chrono::milliseconds kClaudeRunLimit{10'000};

// HOME, else USERPROFILE (each only when set and valid UTF-8), else "".
std::string get_home_dir();

// "claude" when it starts from the search path, else the first candidate
// path that exists, else the not-found text.
norvu::Result<std::string> find_claude_executable(std::chrono::milliseconds limit = kClaudeRunLimit);

}  // namespace norvu_app_lib
