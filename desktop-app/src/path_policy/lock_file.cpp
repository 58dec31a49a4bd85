#include "path_policy/lock_file.h"

#include <string>

#include "path_policy/directory_flush.h"
#include "path_policy/handle_checks.h"
#include "path_policy/handle_ops.h"
#include "path_policy/owner_security.h"
#include "path_policy/project_root.h"
#include "path_policy/relative_path.h"
#include "path_policy/rooted_open.h"
#include "platform/file_facts.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"

namespace quillory::path_policy {
namespace {

using common::Result;
using platform::UniqueFd;

constexpr std::string_view identity_invalid = "project_rooted_lock_identity_invalid";

Result<UniqueFd> open_existing_lock(int parent, std::string_view name) {
  RelativeOpenOptions options;
  options.access = platform::Access::read_write;
  options.share = 0x3;
  options.backup_semantics = false;  // a folder never opens as a lock file
  options.open_reparse_point = true;  // a link is opened as itself and refused below
  auto opened = open_beneath_handle(parent, name, options);
  if (!opened) return common::fail("project_rooted_lock_open_failed", opened.error().text());
  return std::move(*opened);
}

Result<UniqueFd> create_new_lock(int parent, std::string_view name) {
  auto descriptor = security_descriptor_from_mode(0600, false);
  if (!descriptor) return std::unexpected(descriptor.error());
  return create_owner_only_file_beneath(parent, name, *descriptor, /*directory=*/false, /*delete_access=*/false,
                                        "project_rooted_lock_open_failed");
}

// Plain file, on the root's volume, exactly one name.
Result<void> check_lock_entry(const ProjectRoot& root, int lock) {
  if (!ensure_plain_file_handle(lock)) return common::fail(std::string(identity_invalid));
  if (auto volume = ensure_same_volume_as_root(lock, root); !volume) return volume;
  auto facts = read_handle_identity(lock);
  if (!facts) return common::fail("project_rooted_lock_metadata_failed", facts.error().text());
  if (facts->links != 1) return common::fail(std::string(identity_invalid));
  return common::ok();
}

// A lock file that this call created but that is not owner-only is removed again; the outcome
// of the removal and of the folder flush is appended to `error` when either failed.
common::ErrorText discard_created_lock(int parent, std::string_view name, UniqueFd lock, common::ErrorText error) {
  auto removed = remove_created_lock_file(parent, name, std::move(lock));
  auto synced = open_directory_write_handle(parent);
  error.append(":created_lock_cleanup=").append(removed ? "ok" : removed.error().text());
  error.append(":parent_sync=").append(synced ? "ok" : synced.error().text());
  return error;
}

}  // namespace

Result<UniqueFd> project_rooted_open_lock(const ProjectRoot& root, std::string_view relative_path, bool create) {
  auto relative = split_project_relative_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  auto chain = project_rooted_open_parent(root, relative->parents, create);
  if (!chain) return std::unexpected(chain.error());
  const int parent = chain->last();

  auto lock = create ? create_new_lock(parent, relative->leaf) : open_existing_lock(parent, relative->leaf);
  if (!lock) return lock;
  // A created file that fails these checks stays: it may already be someone else's lock file.
  if (auto checked = check_lock_entry(root, lock->get()); !checked) return std::unexpected(checked.error());

  auto secured = verify_lock_owner_security(lock->get());
  if (!secured || !*secured) {
    common::ErrorText error = secured ? common::ErrorText("project_rooted_lock_security_invalid") : secured.error();
    if (!create) return std::unexpected(std::move(error));
    return std::unexpected(discard_created_lock(parent, relative->leaf, std::move(*lock), std::move(error)));
  }
  if (create) {
    if (auto synced = platform::sync_fd(lock->get()); !synced) {
      return common::fail("project_rooted_lock_sync_failed", synced.error().text());
    }
    if (auto synced = open_directory_write_handle(parent); !synced) {
      return std::unexpected(synced.error().wrapped("project_rooted_lock_sync_failed"));
    }
  }
  return lock;
}

Result<bool> project_rooted_try_lock(const ProjectRoot& root, std::string_view relative_path, int lock) {
  auto relative = split_project_relative_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  auto locked = platform::lock_exclusive_no_wait(lock);
  if (!locked) {
    if (locked.error().kind() == platform::ErrorClass::transient) return false;
    return common::fail("project_rooted_lock_failed", locked.error().text());
  }
  // Deleting or renaming an open file cannot be prevented here, so a file that was swapped
  // out between its open and this lock would exclude nobody: the name must still lead to it.
  auto still_named = [&]() -> Result<bool> {
    auto chain = project_rooted_open_parent(root, relative->parents, /*create=*/false);
    if (!chain) return std::unexpected(chain.error());
    auto held = platform::read_file_facts(lock);
    if (!held) return common::fail("project_rooted_lock_metadata_failed", held.error().text());
    auto named = platform::read_file_facts_beneath(chain->last(), relative->leaf);
    if (!named) return false;
    return named->volume_id == held->volume_id && named->inode == held->inode && held->link_count == 1;
  }();
  if (still_named && *still_named) return true;
  (void)platform::unlock(lock);
  if (!still_named) return std::unexpected(still_named.error());
  return common::fail("project_rooted_lock_identity_changed");
}

}  // namespace quillory::path_policy
