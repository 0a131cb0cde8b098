// The status check behind check_claude_status, with its time limit open to tests.
#pragma once

#include <chrono>

#include "claude/locate.hpp"
#include "model/records.hpp"

namespace norvu_app_lib {

norvu::ClaudeStatus claude_status(std::chrono::milliseconds run_limit = kClaudeRunLimit);

}  // namespace norvu_app_lib
