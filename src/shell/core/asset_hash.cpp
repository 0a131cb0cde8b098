/*
 * Provides the hash and slot functions of a hash-and-displace perfect hash, and the search that
 * picks a seed and one displacement per bucket. The upper half of a key's 64-bit hash chooses its
 * bucket. Its slot is the low half plus the bucket's displacement times an odd step taken from the
 * top bits, modulo slot_count. build_perfect_hash places buckets largest first, raising each
 * displacement until all of that bucket's keys land in free, distinct slots, and moves to a new
 * seed when a bucket cannot be placed.
 */
#include "shell/core/asset_hash.hpp"

#include <algorithm>
#include <numeric>

namespace norvu::shell {

std::uint64_t asset_hash(std::string_view key, std::uint64_t seed) {
  // FNV-1a, then a finaliser so both halves are well mixed.
  std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

std::uint32_t asset_slot(std::uint64_t h, const std::uint32_t* displacements, std::uint32_t bucket_count,
                         std::uint32_t slot_count) {
  // The bucket comes from the upper 32 bits, so the bucket choice and the base slot use different
  // bits.
  const auto bucket = static_cast<std::uint32_t>((h >> 32) % bucket_count);
  const std::uint64_t d = displacements[bucket];
  const std::uint64_t lo = h & 0xffffffffULL;
  // OR with 1 makes the step odd and never zero.
  const std::uint64_t step = ((h >> 40) | 1);
  return static_cast<std::uint32_t>((lo + d * step) % slot_count);
}

std::optional<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys) {
  const auto n = static_cast<std::uint32_t>(keys.size());
  PerfectHash ph;
  // About a quarter spare: 8 keys give 8 + 2 + 1 = 11 slots and 8 / 3 + 1 = 3 buckets.
  ph.slot_count = std::max<std::uint32_t>(1, n + n / 4 + 1);
  const std::uint32_t bucket_count = std::max<std::uint32_t>(1, n / 3 + 1);

  // Seeds 1 to 63 are tried; if none places every bucket, the result is nullopt.
  for (std::uint64_t seed = 1; seed < 64; ++seed) {
    ph.seed = seed;
    ph.displacements.assign(bucket_count, 0);
    ph.slot_of_key.assign(ph.slot_count, -1);
    std::vector<std::uint64_t> hashes(n);
    std::vector<std::vector<std::uint32_t>> buckets(bucket_count);
    for (std::uint32_t i = 0; i < n; ++i) {
      hashes[i] = asset_hash(keys[i], seed);
      buckets[(hashes[i] >> 32) % bucket_count].push_back(i);
    }
    std::vector<std::uint32_t> order(bucket_count);
    std::iota(order.begin(), order.end(), 0);
    // The largest buckets go first, while the table is emptiest; stable_sort keeps ties in bucket
    // order, so a run is repeatable.
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return buckets[a].size() > buckets[b].size(); });
    bool ok = true;
    for (std::uint32_t b : order) {
      // The order is descending, so the first empty bucket means all the rest are empty too. With
      // no keys this leaves one empty slot and succeeds.
      if (buckets[b].empty()) break;
      bool placed = false;
      for (std::uint32_t d = 0; d < 20u * ph.slot_count + 64 && !placed; ++d) {
        ph.displacements[b] = d;
        std::vector<std::uint32_t> taken;
        bool clash = false;
        for (std::uint32_t k : buckets[b]) {
          std::uint32_t s = asset_slot(hashes[k], ph.displacements.data(), bucket_count, ph.slot_count);
          // A slot is taken if an earlier bucket holds it or another key of this bucket has just
          // landed there.
          if (ph.slot_of_key[s] != -1 || std::find(taken.begin(), taken.end(), s) != taken.end()) {
            clash = true;
            break;
          }
          taken.push_back(s);
        }
        if (clash) continue;
        for (std::size_t j = 0; j < taken.size(); ++j)
          ph.slot_of_key[taken[j]] = static_cast<std::int32_t>(buckets[b][j]);
        placed = true;
      }
      if (!placed) {
        ok = false;
        break;
      }
    }
    if (ok) return ph;
  }
  return std::nullopt;
}

}  // namespace norvu::shell
