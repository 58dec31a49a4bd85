#include "path_policy/write_new.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "path_policy/directory_flush.h"
#include "path_policy/handle_checks.h"
#include "path_policy/handle_ops.h"
#include "path_policy/owner_security.h"
#include "path_policy/project_root.h"
#include "path_policy/relative_path.h"
#include "path_policy/rooted_open.h"
#include "platform/file_ops.h"

namespace quillory::path_policy {
namespace {

constexpr std::size_t piece_size = 131072;

// Steps 5 to 13 of the create-new write: everything between the exclusive create and the
// folder flush. Any failure here makes the caller remove the new file.
common::Result<std::uint64_t> fill_new_file(const ProjectRoot& root, int file, std::span<const std::uint8_t> bytes) {
  if (auto plain = ensure_plain_file_handle(file); !plain) return std::unexpected(plain.error());
  if (auto volume = ensure_same_volume_as_root(file, root); !volume) return std::unexpected(volume.error());
  auto created = read_handle_identity(file);
  if (!created) return common::fail("project_rooted_write_new_metadata_failed", created.error().text());
  if (created->links != 1) return common::fail("project_rooted_write_new_identity_invalid");
  auto descriptor = security_descriptor_from_mode(0600, false);
  if (!descriptor) return std::unexpected(descriptor.error());
  auto owner_only = check_owner_security(file, *descriptor);
  if (!owner_only) return std::unexpected(owner_only.error());
  if (!*owner_only) return common::fail("project_rooted_write_new_identity_invalid");
  auto identity = read_handle_file_id(file);
  if (!identity) return std::unexpected(identity.error());

  std::uint64_t written = 0;
  for (std::size_t offset = 0; offset < bytes.size(); offset += piece_size) {
    auto piece = std::as_bytes(bytes.subspan(offset, std::min(piece_size, bytes.size() - offset)));
    if (auto wrote = platform::write_all(file, piece); !wrote) {
      return common::fail("project_rooted_write_new_failed", wrote.error().text());
    }
    written = piece.size() > std::numeric_limits<std::uint64_t>::max() - written
                  ? std::numeric_limits<std::uint64_t>::max()
                  : written + piece.size();
  }
  if (auto synced = platform::sync_fd(file); !synced) {
    return common::fail("project_rooted_write_new_sync_failed", synced.error().text());
  }
  auto after = read_handle_identity(file);
  if (!after) return common::fail("project_rooted_write_new_metadata_failed", after.error().text());
  if (!(after->identity == *identity) || after->links != 1) {
    return common::fail("project_rooted_write_new_identity_changed");
  }
  return written;
}

}  // namespace

common::Result<std::uint64_t> project_rooted_write_new(const ProjectRoot& root, std::string_view relative_path,
                                                       std::span<const std::uint8_t> bytes) {
  auto relative = split_project_relative_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  auto chain = project_rooted_open_parent(root, relative->parents, /*create=*/true);
  if (!chain) return std::unexpected(chain.error());
  const int parent = chain->last();
  auto descriptor = security_descriptor_from_mode(0600, false);
  if (!descriptor) return std::unexpected(descriptor.error());
  auto file = create_owner_only_file_beneath(parent, relative->leaf, *descriptor, /*directory=*/false,
                                             /*delete_access=*/true, "project_rooted_write_new_open_failed");
  if (!file) return std::unexpected(file.error());
  auto written = fill_new_file(root, file->get(), bytes);
  if (!written) {
    return std::unexpected(remove_partial_new_file(EntryHandle{file->get(), parent, relative->leaf}, written.error()));
  }
  file->reset();
  if (auto synced = open_directory_write_handle(parent); !synced) {
    return std::unexpected(project_rooted_parent_sync_error(synced.error()));
  }
  return *written;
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
