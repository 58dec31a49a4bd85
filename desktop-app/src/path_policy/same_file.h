#pragma once
// Two guarded operations the asset transactions build on: proving that two paths beneath a
// root are the two names of one file (and nothing else names it), and moving an entry to a
// new name that must not exist yet. Plus the sweep that removes leftover stage links of asset
// transactions when a project's binding fails because a project file has a second name.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quillory::path_policy {

class ProjectRoot;

// True when `first` and `second` are two names of one plain file that has exactly these two
// names; false when they are different files. Both are read twice and must not change in
// between. Errors: the split's and the parent walk's texts, "project_rooted_same_file_open_failed:"
// + system text, "project_rooted_same_file_identity_invalid" (not a plain file, or one file
// without exactly two names, such as the same path given twice), the volume check's text,
// "project_rooted_same_file_identity_failed:" + text, "project_rooted_same_file_identity_changed".
[[nodiscard]] common::Result<bool> project_rooted_same_file_check(const ProjectRoot& root, std::string_view first,
                                                                  std::string_view second);
[[nodiscard]] inline common::Result<bool> project_rooted_is_same_file(const ProjectRoot& root, std::string_view first,
                                                                      std::string_view second) {
  return project_rooted_same_file_check(root, first, second);
}

// Moves the file or folder at `source` to `destination` (missing destination folders are made
// owner-only), never replacing anything, and proves the entry kept its identity; the rename of
// publish.h. Errors: "project_rooted_rename_new_failed:" + text,
// "project_rooted_rename_new_identity_changed", "project_rooted_parent_sync_failed:", and the
// split, walk and check texts.
[[nodiscard]] common::Result<void> rename_new_by_handle_checked(const ProjectRoot& root, std::string_view source,
                                                                std::string_view destination);

// The name of the file a leftover stage link stands beside, when `name` has the form
// "." + base + ".quillory-asset-" + UUID + "-" + digits (the UUID in any usual written form,
// nothing after the marker beginning with "dir-"); none for any other name.
[[nodiscard]] std::optional<std::string> leftover_stage_link_base(std::string_view name);

// Lists the project (200000 entries, 64 GiB, depth 24) and removes every leftover stage link
// that is still the second name of its base file. The number removed, or the first failure
// (of the listing or of a removal); links that are no longer such a second name stay.
[[nodiscard]] common::Result<std::size_t> remove_leftover_stage_links(const ProjectRoot& root);

// True for a failure that names a file with more than one name ("..._identity_invalid.links").
[[nodiscard]] bool is_extra_links_error(const common::ErrorText& error);

// Establishes a project's local asset binding with `establish` (the asset transactions' own
// step) and, when that fails because a project file has a second name, removes leftover stage
// links and tries exactly once more. Without any removal the first failure stands.
template <class Binding>
common::Result<Binding> bind_local_asset_project_with_link_sweep(
    const ProjectRoot& root, std::optional<std::string_view> expected_identity,
    const std::function<common::Result<Binding>(const ProjectRoot&, std::optional<std::string_view>)>& establish) {
  auto first = establish(root, expected_identity);
  if (first || !is_extra_links_error(first.error())) return first;
  auto removed = remove_leftover_stage_links(root);
  if (!removed || *removed == 0) return first;
  return establish(root, expected_identity);
}

}  // namespace quillory::path_policy
