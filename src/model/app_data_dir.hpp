// Where settings.json and the conversations folder live.
#pragma once

#include <filesystem>

#include "app/app_handle.hpp"
#include "common/result.hpp"

namespace norvu_app_lib {

// $XDG_DATA_HOME (else ~/.local/share) joined with the bundle identifier.
// Resolved on every call; nothing is created or checked.
norvu::Result<std::filesystem::path> get_app_data_dir(norvu::AppHandle& app);

// At start: the folder (made if missing) and its conversations folder are
// set private (0700), and temporaries left by a save that was killed are
// removed from both.
void prepare_app_data_dir(norvu::AppHandle& app);

}  // namespace norvu_app_lib
