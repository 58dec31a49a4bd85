#include "path_policy/replace_write.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/uuid.h"
#include "path_policy/directory_flush.h"
#include "path_policy/handle_checks.h"
#include "path_policy/handle_ops.h"
#include "path_policy/owner_security.h"
#include "path_policy/read_beneath.h"
#include "path_policy/relative_path.h"
#include "path_policy/rooted_open.h"
#include "platform/file_ops.h"

namespace quillory::path_policy {

using common::ErrorText;
using common::Result;
using platform::UniqueFd;

namespace {

// Writes every byte from the current position; a write that takes nothing while bytes remain
// is a failure. The detail is the failure's text.
std::optional<std::string> write_whole(int handle, std::span<const std::uint8_t> bytes) {
  auto rest = std::as_bytes(bytes);
  while (!rest.empty()) {
    auto written = platform::write_some(handle, rest);
    if (!written) return written.error().text();
    if (*written == 0) return std::string("failed to write whole buffer");
    rest = rest.subspan(*written);
  }
  return std::nullopt;
}

enum class TemporaryKind { inherited, owner_only };

Result<void> replace_write(const ProjectRoot& root, std::string_view relative_path,
                           std::span<const std::uint8_t> bytes, bool replace, TemporaryKind kind) {
  auto relative = split_project_relative_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  // A device name is never created, so the project stays usable on every platform.
  if (is_windows_reserved_name(relative->leaf)) return common::fail("project_path_windows_component_invalid");
  // A file at the top is written beside the root's own descriptor, held by the caller.
  std::optional<ParentChain> chain;
  int folder = root.handle();
  if (!relative->parents.empty()) {
    auto opened = project_rooted_open_parent(root, relative->parents, /*create=*/true);
    if (!opened) return std::unexpected(opened.error());
    chain.emplace(std::move(*opened));
    folder = chain->last();
  }

  const std::string temporary_name = "." + relative->leaf + ".quillory-tmp-" + common::new_uuid_v4_for_name();
  UniqueFd temporary;
  if (kind == TemporaryKind::owner_only) {
    auto descriptor = security_descriptor_from_mode(0600, /*directory=*/false);
    if (!descriptor) return std::unexpected(descriptor.error());
    auto created = create_owner_only_file_beneath(folder, temporary_name, *descriptor, /*directory=*/false,
                                                  /*delete_access=*/true, "project_rooted_write_open_failed");
    if (!created) return std::unexpected(created.error());
    temporary = std::move(*created);
  } else {
    RelativeOpenOptions create;
    create.access = platform::Access::write;
    create.share = 0x3;
    create.open_reparse_point = true;
    create.disposition = platform::Disposition::create_new;
    create.create_mode = 0666;
    auto created = open_beneath_handle(folder, temporary_name, create);
    if (!created) return common::fail("project_rooted_write_open_failed", created.error().text());
    temporary = std::move(*created);
  }

  // From here on every failure removes the temporary again.
  const EntryHandle entry{temporary.get(), folder, temporary_name};
  auto discard = [&](ErrorText error) {
    error.append(delete_temporary_sibling(entry));
    return std::unexpected(std::move(error));
  };
  // One read of the new file answers both checks (a plain file, on the root's volume) and
  // gives the identity the rename proves against.
  auto facts = read_facts_on_root_volume(temporary.get(), root);
  if (!facts) return discard(facts.error());
  if (facts->type != platform::FileType::regular) return discard(ErrorText("project_path_not_plain_file"));
  if (auto volume = ensure_facts_on_root_volume(*facts, root); !volume) return discard(volume.error());

  if (auto failed = write_whole(temporary.get(), bytes)) {
    return std::unexpected(discard_temporary_by_handle("project_rooted_write_failed", relative_path, *failed, entry));
  }
  if (auto synced = platform::sync_fd(temporary.get()); !synced) {
    return std::unexpected(discard_temporary_by_handle("project_rooted_write_sync_failed", relative_path,
                                                       synced.error().text(), entry));
  }
  bool read_only = false;
  auto replaced = replace_by_handle_with_retry(entry, folder, relative->leaf, replace, read_only, &*facts);
  if (!replaced) {
    const std::string cleanup = delete_temporary_sibling(entry);
    if (read_only) return std::unexpected(read_only_target_error(relative_path, cleanup));
    return std::unexpected(blocked_save_error(relative_path, replaced.error(), cleanup));
  }
  temporary.reset();
  if (auto synced = open_directory_write_handle(folder); !synced) {
    return std::unexpected(project_rooted_parent_sync_error(synced.error()));
  }
  return common::ok();
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Result<void> project_rooted_write(const ProjectRoot& root, std::string_view relative_path,
                                  std::span<const std::uint8_t> bytes) {
  return replace_write(root, relative_path, bytes, /*replace=*/true, TemporaryKind::inherited);
}

Result<void> project_rooted_write(const ProjectRoot& root, std::string_view relative_path, std::string_view bytes) {
  return project_rooted_write(root, relative_path, as_bytes(bytes));
}

Result<void> project_rooted_write_no_replace(const ProjectRoot& root, std::string_view relative_path,
                                             std::span<const std::uint8_t> bytes) {
  return replace_write(root, relative_path, bytes, /*replace=*/false, TemporaryKind::inherited);
}

Result<void> project_rooted_write_with_mode(const ProjectRoot& root, std::string_view relative_path,
                                            std::span<const std::uint8_t> bytes) {
  return replace_write(root, relative_path, bytes, /*replace=*/true, TemporaryKind::owner_only);
}

bool project_rooted_content_equals(const ProjectRoot& root, std::string_view relative_path,
                                   std::span<const std::uint8_t> bytes) {
  auto relative = split_project_relative_path(relative_path);
  if (!relative) return false;
  UniqueFd handle;
  {
    auto chain = project_rooted_open_parent(root, relative->parents, /*create=*/false);
    if (!chain) return false;
    auto opened = open_beneath_handle(chain->last(), relative->leaf, file_read_open_options());
    if (!opened) return false;
    handle = std::move(*opened);
  }
  if (!ensure_plain_file_handle(handle.get()) || !ensure_same_volume_as_root(handle.get(), root)) return false;
  auto before = read_handle_identity(handle.get());
  // Sizes first: a changed length costs no read.
  if (!before || before->links != 1 || before->size != bytes.size()) return false;

  if (!content_equals_bytes(handle.get(), bytes)) return false;
  auto after = read_handle_identity(handle.get());
  return after && after->links == 1 && after->identity == before->identity;
}

Result<bool> project_rooted_write_if_changed(const ProjectRoot& root, std::string_view relative_path,
                                             std::span<const std::uint8_t> bytes) {
  if (project_rooted_content_equals(root, relative_path, bytes)) return false;
  if (auto written = project_rooted_write(root, relative_path, bytes); !written) {
    return std::unexpected(written.error());
  }
  return true;
}

Result<void> project_rooted_overwrite(const ProjectRoot& root, std::string_view relative_path,
                                      const FilesystemIdentity& expected, std::span<const std::uint8_t> bytes) {
  auto relative = split_project_relative_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  auto chain = project_rooted_open_parent(root, relative->parents, /*create=*/false);
  if (!chain) return std::unexpected(chain.error());

  RelativeOpenOptions open;
  open.access = platform::Access::read_write;
  open.share = 0x1;
  open.open_reparse_point = true;
  auto handle = open_beneath_handle(chain->last(), relative->leaf, open);
  if (!handle) return common::fail("project_rooted_overwrite_open_failed", handle.error().text());
  if (!ensure_plain_file_handle(handle->get())) return common::fail("project_rooted_overwrite_identity_changed");
  if (auto volume = ensure_same_volume_as_root(handle->get(), root); !volume) return volume;

  auto still_expected = [&]() -> Result<void> {
    auto facts = read_handle_identity(handle->get());
    if (!facts) return std::unexpected(facts.error().wrapped("project_rooted_overwrite_metadata_failed"));
    if (facts->links != 1 || !cached_identity_eq(facts->identity, expected)) {
      return common::fail("project_rooted_overwrite_identity_changed");
    }
    return common::ok();
  };
  if (auto checked = still_expected(); !checked) return checked;

  auto rewrite = [&]() -> std::optional<std::string> {
    if (auto truncated = platform::truncate_fd(handle->get(), 0); !truncated) return truncated.error().text();
    if (auto moved = platform::seek_fd(handle->get(), 0, 0); !moved) return moved.error().text();
    if (auto failed = write_whole(handle->get(), bytes)) return failed;
    if (auto synced = platform::sync_fd(handle->get()); !synced) return synced.error().text();
    return std::nullopt;
  };
  if (auto failed = rewrite()) return common::fail("project_rooted_overwrite_failed", *failed);
  if (auto checked = still_expected(); !checked) return checked;
  if (auto synced = open_directory_write_handle(chain->last()); !synced) {
    return std::unexpected(project_rooted_parent_sync_error(synced.error()));
  }
  return common::ok();
}

}  // namespace quillory::path_policy
