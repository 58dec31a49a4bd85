#include "path_policy/write_new.h"

#include "path_policy/create_only.h"
#include "path_policy/directory_flush.h"
#include "path_policy/handle_checks.h"
#include "path_policy/handle_ops.h"
#include "path_policy/owner_security.h"
#include "path_policy/project_root.h"
#include "path_policy/relative_path.h"
#include "path_policy/rooted_open.h"
#include "platform/file_ops.h"

namespace quillory::path_policy {

common::Result<std::uint64_t> project_rooted_write_new(const ProjectRoot& root, std::string_view relative_path,
                                                       std::span<const std::uint8_t> bytes) {
  // The create-only write without a stop check: one implementation serves both forms.
  return write_new_file_supervised(root, relative_path, bytes, StopCheck());
}

common::Result<std::uint64_t> project_rooted_write_new(const ProjectRoot& root, std::string_view relative_path,
                                                       std::string_view bytes) {
  return project_rooted_write_new(
      root, relative_path,
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

common::Result<void> project_rooted_sync_file(const ProjectRoot& root, std::string_view relative_path) {
  auto relative = split_project_relative_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  auto chain = project_rooted_open_parent(root, relative->parents, /*create=*/false);
  if (!chain) return std::unexpected(chain.error());
  RelativeOpenOptions options;
  options.access = platform::Access::read_write;
  options.share = 0x7;
  options.backup_semantics = false;  // a folder does not open
  options.open_reparse_point = true;
  auto file = open_beneath_handle(chain->last(), relative->leaf, options);
  if (!file) return common::fail("project_rooted_sync_file_open_failed", file.error().text());
  if (!ensure_plain_file_handle(file->get())) return common::fail("project_rooted_sync_file_not_regular");
  if (auto volume = ensure_same_volume_as_root(file->get(), root); !volume) return std::unexpected(volume.error());
  auto before = read_handle_identity(file->get());
  if (!before) return common::fail("project_rooted_sync_file_metadata_failed", before.error().text());
  if (before->links != 1) return common::fail("project_rooted_sync_file_identity_invalid");
  if (auto synced = platform::sync_fd(file->get()); !synced) {
    return common::fail("project_rooted_sync_file_failed", synced.error().text());
  }
  auto after = read_handle_identity(file->get());
  if (!after) return common::fail("project_rooted_sync_file_metadata_failed", after.error().text());
  if (!(after->identity == before->identity) || after->links != 1) {
    return common::fail("project_rooted_sync_file_identity_changed");
  }
  if (auto synced = open_directory_write_handle(chain->last()); !synced) {
    return common::fail("project_rooted_sync_file_failed", synced.error().text());
  }
  return common::ok();
}

}  // namespace quillory::path_policy
