// Crash-safe replacing of a whole file: the one way files are written over
// by the stores, the file commands and the defaults installer.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace norvu::platform {

enum class Sync {
  kNone,           // leave flushing to the system
  kFile,           // flush the text before the rename
  kFileAndFolder,  // and the folder after it, so the rename survives a power cut too
};

struct ReplaceOptions {
  // Write through a link to the file it finally names, as an in-place write
  // would: the link stays. Otherwise a link in the way is itself replaced.
  bool follow_links = true;
  // Give the new file the old one's permission bits (and owner, where we may).
  bool keep_mode = true;
  // Exactly these permission bits instead, whatever the mask or the old file
  // had; the temporary has them from the start.
  std::optional<mode_t> mode = std::nullopt;
  Sync sync = Sync::kFile;
  // Refuse a target that is not a regular file (a FIFO, a device) with
  // "<path> is not a regular file"; otherwise it is replaced like any file.
  bool regular_only = false;
  // Write in place (refusing all but a regular file) where no sibling can be
  // made: a path with no file name, or a folder that refuses a new file.
  bool in_place_fallback = false;
  // First remove what a killed write of this same file left beside it.
  bool remove_stale = false;
  // Test seam: runs after the text is written and flushed, before the rename.
  void (*before_rename)() = nullptr;
};

// Replaces `path` with `text` so that a crash or a failed write leaves the
// old file whole: the text goes to a temporary file in the same folder (a
// hidden name holding ".norvu-tmp-" that never ends in ".json") and is
// renamed over the old file. On failure no temporary file remains.
// The error is the system's message.
Status replace_file(const std::string& path, std::string_view text, const ReplaceOptions& options = {});

// Removes from `dir` the temporaries that writes killed before their rename
// left behind: never one whose process still runs.
void remove_stale_temporaries(const std::string& dir);

}  // namespace norvu::platform
