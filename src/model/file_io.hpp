// Whole-file reading for the stores, and how they replace their files.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/replace_file.hpp"

namespace norvu {

// Reads the file (following links) as UTF-8 text. The string keeps spare
// capacity after its end so the JSON reader can parse it without a copy.
// Errors are the system's message, or "stream did not contain valid UTF-8".
Result<std::string> read_text_file(const std::filesystem::path& path);

// A buffer reused from file to file, with the JSON reader's padding after
// the bytes and no zero-filling.
class ReadBuffer {
 public:
  std::string_view text() const { return {data_.get(), len_}; }
  // Gives back the memory if a huge file made it grow.
  void trim(std::size_t keep);

 private:
  friend Status read_file_into(const std::filesystem::path& path, ReadBuffer& buf);
  std::unique_ptr<char[]> data_;
  std::size_t cap_ = 0, len_ = 0;
};

// The file's bytes into `buf`, without the UTF-8 check (for a caller whose
// JSON reader checks it anyway).
Status read_file_into(const std::filesystem::path& path, ReadBuffer& buf);

// How the stores replace their files: through a link, private to the user
// (0600: they hold secrets), flushed down to the folder entry.
inline constexpr platform::ReplaceOptions kStoreReplace{.mode = 0600, .sync = platform::Sync::kFileAndFolder};

// Creates `dir` private to the user (0700), with any missing folder above
// it made as usual; an existing folder is fine. The error is the system's message.
Status create_private_dir(const std::filesystem::path& dir);

}  // namespace norvu
