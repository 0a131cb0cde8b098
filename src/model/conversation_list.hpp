// The history list: every readable conversation file of a folder, newest first.
#pragma once

#include <filesystem>
#include <vector>

#include "common/result.hpp"
#include "model/records.hpp"

namespace norvu {

// True when the name's extension (after its last ".", which must not be
// its first character) is exactly "json".
bool has_json_extension(std::string_view name);

// Metas of the files ending in ".json" that read as a Conversation, sorted
// stably by updated_at, greatest first; unreadable files are left out.
// An absent folder is an empty list; one that cannot be listed fails with
// the system's message.
Result<std::vector<ConversationMeta>> list_conversation_folder(const std::filesystem::path& dir);

}  // namespace norvu
