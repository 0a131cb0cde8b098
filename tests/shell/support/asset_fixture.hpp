// An asset table built in memory, as the generator would build it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "shell/core/asset_table.hpp"

namespace norvu::shell::testing {

class AssetFixture {
 public:
  // key -> raw bytes; each is brotli-compressed here.
  explicit AssetFixture(const std::map<std::string, std::string>& files);
  const AssetTable& table() const { return table_; }
  // Overwrites the stored stream of `key` with garbage.
  void damage(const std::string& key);

 private:
  std::vector<std::string> keys_;
  std::vector<AssetSlot> slots_;
  std::vector<std::uint32_t> displacements_;
  std::string blob_;
  AssetTable table_{};
};

std::string brotli(const std::string& raw);

}  // namespace norvu::shell::testing
