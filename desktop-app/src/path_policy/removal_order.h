#pragma once
// Leaf-first order for removing a listed folder's contents one entry at a time.

#include <vector>

#include "path_policy/tree_walk.h"

namespace quillory::path_policy {

// Reorders `entries` in place, stably: files before folders, and within each kind the entries
// with more path components first, so that every folder is empty when its turn comes.
void order_entries_for_removal(std::vector<ListedEntry>& entries);

// The number of names in a relative path ('/' or '\' between them; empty pieces not counted).
[[nodiscard]] std::size_t relative_path_component_count(std::string_view relative_path);

}  // namespace quillory::path_policy
