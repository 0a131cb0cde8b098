// The system opener: URLs and files go to the desktop's default handler.
#pragma once

#include <string>

#include "common/result.hpp"

namespace norvu::platform {

// Hands `target` (a URL or an absolute path) to the default handler, or to
// the program `with` when given. The target is one argument of the child,
// never part of a command line the shell reads. Detached: does not wait.
// With NORVU_TEST_OPENER_LOG set, appends "<with or ->\t<target>\n" to that
// file instead of starting anything.
Status open_detached(const std::string& target, const std::string& with = "");

// Shows `path` selected in the file manager (its folder, when the file
// manager cannot select).
Status reveal_in_folder(const std::string& path);

}  // namespace norvu::platform
