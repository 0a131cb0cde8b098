// The embedded interface: brotli streams keyed by absolute path, looked up
// through a perfect hash and decompressed on every request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvu::shell {

struct AssetSlot {
  const char* key;  // nullptr for an empty slot
  std::uint32_t key_size;
  std::uint64_t offset;  // into AssetTable::blob
  std::uint32_t stored_size;
  std::uint32_t served_size;
};

struct AssetTable {
  const AssetSlot* slots;
  std::uint32_t slot_count;
  const std::uint32_t* displacements;
  std::uint32_t bucket_count;
  std::uint64_t seed;
  const unsigned char* blob;
};

// The compressed stream stored under exactly `key`, or nothing.
const AssetSlot* find_asset(const AssetTable& table, std::string_view key);

// Brotli stream to bytes; nothing when the stream is damaged or does not
// decode to exactly `expected_size` bytes.
std::optional<std::string> brotli_decompress(std::string_view stream, std::size_t expected_size);

std::string percent_decode(std::string_view s);

// Content type for a key by its extension.
std::string_view content_type_for(std::string_view key);

struct ServedAsset {
  std::string key;  // the key that answered
  std::string bytes;
  std::string_view content_type;
};

// A page request on the app protocol: percent-decode, drop one trailing "/",
// empty means "/index.html"; then try path, path + ".html",
// path + "/index.html", "/index.html".
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace norvu::shell
