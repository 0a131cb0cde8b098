// Minimal perfect hash over the asset keys, shared by the build-time
// generator and the run-time lookup so both agree on every slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvu::shell {

std::uint64_t asset_hash(std::string_view key, std::uint64_t seed);

// Slot of `key` given the bucket displacements. Always < slot_count.
std::uint32_t asset_slot(std::uint64_t h, const std::uint32_t* displacements, std::uint32_t bucket_count,
                         std::uint32_t slot_count);

struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<std::uint32_t> displacements;  // one per bucket
  std::uint32_t slot_count = 0;
  std::vector<std::int32_t> slot_of_key;  // index of the key held by each slot, -1 when empty
};

// Hash-and-displace: fails only for duplicate keys.
std::optional<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys);

}  // namespace norvu::shell
