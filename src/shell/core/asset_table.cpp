/*
 * Serves the embedded interface. A request path is percent-decoded and normalised, each candidate
 * key is looked up through the perfect hash, and the matching slot's brotli stream is decompressed
 * from the shared blob to its recorded size. The content type comes from the extension of the key
 * that answered. Nothing is cached, so every request decompresses again.
 */
#include "shell/core/asset_table.hpp"

#include <brotli/decode.h>

#include <array>
#include <cctype>
#include <cstring>

#include "shell/core/asset_hash.hpp"

namespace norvu::shell {

const AssetSlot* find_asset(const AssetTable& table, std::string_view key) {
  // An empty table is answered before hashing, which would otherwise take a modulo by zero.
  if (table.slot_count == 0 || table.bucket_count == 0) return nullptr;
  const std::uint64_t h = asset_hash(key, table.seed);
  const AssetSlot& slot = table.slots[asset_slot(h, table.displacements, table.bucket_count, table.slot_count)];
  // A perfect hash sends any string to some slot, so the stored key must be compared to tell a hit
  // from an unknown path.
  if (slot.key == nullptr || std::string_view(slot.key, slot.key_size) != key) return nullptr;
  return &slot;
}

std::optional<std::string> brotli_decompress(std::string_view stream, std::size_t expected_size) {
  std::string out(expected_size, '\0');
  std::size_t out_size = expected_size;
  // One extra byte of room would hide a stream longer than recorded, so
  // decode into exactly the recorded size and require the stream to end.
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (st == nullptr) return std::nullopt;
  std::size_t avail_in = stream.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t avail_out = out_size;
  auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
  // A single call gets the whole input and output: either the stream finishes within the buffer or
  // the result says why not.
  BrotliDecoderResult r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
  if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    // Longer than recorded: damaged table.
    BrotliDecoderDestroyInstance(st);
    return std::nullopt;
  }
  BrotliDecoderDestroyInstance(st);
  // Success must also fill the buffer exactly and use up every input byte; a short stream or
  // trailing bytes both count as damage.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_out != 0 || avail_in != 0) return std::nullopt;
  return out;
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape needs two more characters after the '%'; a short or non-hex one, such as "%4" or
    // "%zz", is copied literally.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]);
      int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
      {".md", "text/markdown"},
      {".pdf", "application/pdf"},
  }};
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  // Only a dot after the last slash starts an extension: "/a.b/c" has none, and "/IMG.PNG" is
  // lowered to ".png".
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(key.substr(dot));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [e, type] : kTypes)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  std::string path = percent_decode(request_path);
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = "/index.html";
  // For "/docs/" the candidates are "/docs", "/docs.html", "/docs/index.html" and finally
  // "/index.html", so any unknown path falls back to the main page.
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "/index.html"};
  for (const auto& key : candidates) {
    const AssetSlot* slot = find_asset(table, key);
    if (slot == nullptr) continue;
    auto bytes =
        brotli_decompress(std::string_view(reinterpret_cast<const char*>(table.blob + slot->offset), slot->stored_size),
                          slot->served_size);
    if (!bytes) continue;  // a damaged stream counts as absent
    return ServedAsset{key, std::move(*bytes), content_type_for(key)};
  }
  return std::nullopt;
}

}  // namespace norvu::shell
