// The one place that opens a terminal window: the desktop's terminal
// (x-terminal-emulator, else gnome-terminal, else xterm) running
// `bash <script>` and then waiting for Enter.
#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace norvu::platform {

// Starts the terminal detached and returns once it has started. The script
// path reaches bash as one argument of its own, never inside shell text.
// Fails with the os_error text of the last terminal tried.
Status open_terminal_running_script(const std::filesystem::path& script);

}  // namespace norvu::platform
