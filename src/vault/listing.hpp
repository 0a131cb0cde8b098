// Folder listing and name search over the vault, both in the file tree's order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/records.hpp"

namespace norvu_app_lib {

// Folders first, then by the full lower-case form of the name, byte by byte.
bool compare_file_entries(const norvu::FileEntry& a, const norvu::FileEntry& b);

// Stable sort by compare_file_entries (each name lower-cased once).
void sort_file_entries(std::vector<norvu::FileEntry>& entries);

// The name search's walk: true means stop (the result list has reached the limit).
// `query_lower` is the query already lower-cased.
bool search_recursive(const std::string& dir, std::uint32_t depth, const std::string& query_lower, std::uint64_t limit,
                      std::vector<norvu::FileEntry>& results);

}  // namespace norvu_app_lib
