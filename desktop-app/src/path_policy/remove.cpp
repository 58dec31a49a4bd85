#include "path_policy/remove.h"

#include <optional>
#include <string>

#include "path_policy/directory_flush.h"
#include "path_policy/handle_checks.h"
#include "path_policy/handle_ops.h"
#include "path_policy/project_root.h"
#include "path_policy/relative_path.h"
#include "path_policy/rooted_open.h"

namespace quillory::path_policy {
namespace {

using common::Result;

// What one removal form is: the kind it removes, whether it guards by identity, and its codes.
struct RemovalForm {
  bool directory;
  std::string_view open_failed;
  std::string_view identity_changed;  // empty for the unguarded forms
  std::string_view removal_failed;
  std::string_view sync_failed;
};

constexpr RemovalForm file_form{false, "project_rooted_remove_failed", "", "project_rooted_remove_failed",
                                "project_rooted_remove_sync_failed"};
constexpr RemovalForm guarded_file_form{false, "project_rooted_remove_identity_failed",
                                        "project_rooted_remove_identity_changed", "project_rooted_remove_failed",
                                        "project_rooted_remove_sync_failed"};
constexpr RemovalForm dir_form{true, "project_rooted_remove_dir_failed", "", "project_rooted_remove_dir_failed",
                               "project_rooted_remove_dir_sync_failed"};
constexpr RemovalForm guarded_dir_form{true, "project_rooted_remove_dir_identity_failed",
                                       "project_rooted_remove_dir_identity_changed",
                                       "project_rooted_remove_dir_failed", "project_rooted_remove_dir_sync_failed"};

Result<void> ensure_kind(int handle, bool directory) {
  return directory ? ensure_plain_directory_handle(handle) : ensure_plain_file_handle(handle);
}

// Proves that the opened entry is the one this form may remove.
Result<void> prove_entry(const ProjectRoot& root, int handle, const RemovalForm& form,
                         const std::optional<FilesystemIdentity>& expected) {
  if (!expected) {
    if (auto kind = ensure_kind(handle, form.directory); !kind) return kind;
    return ensure_same_volume_as_root(handle, root);
  }
  // The identity is compared before anything else may pass, on the handle that is then deleted.
  if (!ensure_kind(handle, form.directory)) return common::fail(std::string(form.identity_changed));
  auto identity = read_handle_file_id(handle);
  if (!identity) return std::unexpected(identity.error());
  if (!cached_identity_eq(*identity, *expected)) return common::fail(std::string(form.identity_changed));
  return ensure_same_volume_as_root(handle, root);
}

common::ErrorText removal_error(int handle, std::string_view relative_path, const RemovalForm& form,
                                const common::ErrorText& deletion) {
  if (!form.directory) {
    auto facts = read_handle_identity(handle);
    if (facts && (facts->attributes & file_attribute_read_only) != 0) {
      return read_only_target_error(relative_path, "");
    }
  }
  return deletion.wrapped(form.removal_failed);
}

Result<void> flush_parent(int parent, const RemovalForm& form) {
  if (auto flushed = open_directory_write_handle(parent); !flushed) {
    return std::unexpected(flushed.error().wrapped(form.sync_failed));
  }
  return common::ok();
}

Result<void> remove_entry(const ProjectRoot& root, std::string_view relative_path, const RemovalForm& form,
                          const std::optional<FilesystemIdentity>& expected) {
  auto relative = split_project_relative_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  // Such a name cannot exist where projects are also opened, so it is never reported as removed.
  if (is_windows_reserved_name(relative->leaf)) return common::fail("project_path_windows_component_invalid");
  auto chain = project_rooted_open_parent(root, relative->parents, /*create=*/false);
  if (!chain) return std::unexpected(chain.error());
  const int parent = chain->last();

  // Opened as itself and path-only: a link is judged, never followed, and nothing (a device
  // node, a pipe) is opened for reading just to be removed. Deletion goes by (parent, name)
  // and first proves that the name still leads to this entry.
  RelativeOpenOptions options;
  options.access = platform::Access::path_only;
  options.share = 0x3;
  options.backup_semantics = true;
  options.open_reparse_point = true;
  auto leaf = open_beneath_handle(parent, relative->leaf, options);
  if (!leaf) {
    if (is_not_found(leaf.error())) return flush_parent(parent, form);
    return common::fail(form.open_failed, leaf.error().text());
  }
  if (auto proven = prove_entry(root, leaf->get(), form, expected); !proven) return proven;
  if (auto deleted = delete_by_handle(EntryHandle{leaf->get(), parent, relative->leaf}); !deleted) {
    return std::unexpected(removal_error(leaf->get(), relative_path, form, deleted.error()));
  }
  leaf->reset();
  return flush_parent(parent, form);
}

}  // namespace

Result<void> project_rooted_remove(const ProjectRoot& root, std::string_view relative_path) {
  return remove_entry(root, relative_path, file_form, std::nullopt);
}

Result<void> project_rooted_remove_expecting_identity(const ProjectRoot& root, std::string_view relative_path,
                                                      const FilesystemIdentity& expected) {
  return remove_entry(root, relative_path, guarded_file_form, expected);
}

Result<void> project_rooted_remove_dir(const ProjectRoot& root, std::string_view relative_path) {
  return remove_entry(root, relative_path, dir_form, std::nullopt);
}

Result<void> project_rooted_remove_dir_expecting_identity(const ProjectRoot& root, std::string_view relative_path,
                                                          const FilesystemIdentity& expected) {
  return remove_entry(root, relative_path, guarded_dir_form, expected);
}

}  // namespace quillory::path_policy
