/*
 * Builds an asset table in memory for tests. Each file is brotli-compressed into one shared blob
 * and each key is placed by a perfect hash. The table holds raw pointers into the fixture's own
 * members, so it is valid only while the fixture lives. damage overwrites one stored stream in
 * place, so a reader meets a corrupt stream.
 */
#include "asset_fixture.hpp"

#include <brotli/encode.h>

#include <stdexcept>

#include "shell/core/asset_hash.hpp"

namespace norvu::shell::testing {

std::string brotli(const std::string& raw) {
  // size goes in as the buffer's capacity and comes back as the compressed length, which the
  // resize then keeps.
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size()) + 16;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("brotli failed");
  out.resize(size);
  return out;
}

AssetFixture::AssetFixture(const std::map<std::string, std::string>& files) {
  std::vector<std::string> raw;
  for (const auto& [k, v] : files) {
    keys_.push_back(k);
    raw.push_back(v);
  }
  auto ph = build_perfect_hash(keys_);
  if (!ph) throw std::runtime_error("no perfect hash");
  std::vector<std::uint64_t> offsets;
  std::vector<std::string> packed;
  for (const auto& r : raw) {
    offsets.push_back(blob_.size());
    packed.push_back(brotli(r));
    blob_ += packed.back();
  }
  slots_.resize(ph->slot_count, AssetSlot{nullptr, 0, 0, 0, 0});
  for (std::uint32_t s = 0; s < ph->slot_count; ++s) {
    // slot_of_key gives the key index for a slot and is negative for an empty slot, which keeps
    // the null slot set above.
    const int k = ph->slot_of_key[s];
    if (k < 0) continue;
    slots_[s] = AssetSlot{keys_[k].c_str(), static_cast<std::uint32_t>(keys_[k].size()), offsets[k],
                          static_cast<std::uint32_t>(packed[k].size()), static_cast<std::uint32_t>(raw[k].size())};
  }
  displacements_ = ph->displacements;
  // The blob pointer is taken only after all appends, because appending can move the string's
  // buffer.
  table_ = AssetTable{slots_.data(),
                      ph->slot_count,
                      displacements_.data(),
                      static_cast<std::uint32_t>(displacements_.size()),
                      ph->seed,
                      reinterpret_cast<const unsigned char*>(blob_.data())};
}

void AssetFixture::damage(const std::string& key) {
  const AssetSlot* slot = find_asset(table_, key);
  if (slot == nullptr) throw std::runtime_error("no such key");
  // Writing in place keeps the blob's size, and so keeps the table's pointer into it valid.
  for (std::uint32_t i = 0; i < slot->stored_size; ++i) blob_[slot->offset + i] = static_cast<char>(0xff);
}

}  // namespace norvu::shell::testing
