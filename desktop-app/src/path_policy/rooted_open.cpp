#include "path_policy/rooted_open.h"

#include "path_policy/handle_checks.h"
#include "path_policy/handle_ops.h"
#include "path_policy/owner_security.h"
#include "path_policy/relative_path.h"
#include "platform/file_facts.h"

namespace quillory::path_policy {

using common::ErrorText;
using common::Result;
using platform::SysResult;
using platform::UniqueFd;

namespace {

// Removes `name` beneath `dir` only while it still is the entry `created` holds, so a clean-up
// never removes what someone else put in its place.
void remove_if_still_ours(int dir, std::string_view name, int created, bool directory) {
  auto ours = platform::read_file_facts(created);
  auto there = platform::read_file_facts_beneath(dir, name);
  if (ours && there && ours->inode == there->inode && ours->volume_id == there->volume_id) {
    (void)platform::remove_beneath(dir, name, directory);
  }
}

// The umask may have narrowed the mode of the entry just created as `handle`; it must carry
// exactly the descriptor's. A failure removes the entry again (while it is still ours).
SysResult<UniqueFd> with_exact_mode(int dir, std::string_view name, SysResult<UniqueFd> handle,
                                    const std::optional<SecurityDescriptor>& descriptor, bool directory) {
  if (!handle || !descriptor) return handle;
  if (auto moded = platform::set_mode_fd(handle->get(), descriptor->mode); !moded) {
    remove_if_still_ours(dir, name, handle->get(), directory);
    return std::unexpected(moded.error());
  }
  return handle;
}

// The directory a parent walk has just created failed a check: remove it again and flush its
// folder; either failing is appended to the first failure.
ErrorText undo_created_directory(int dir, std::string_view name, ErrorText failure) {
  auto removed = cleanup_created_entry(dir, name);
  auto synced = open_directory_write_handle(dir);
  if (removed && synced) return failure;
  failure.append(":directory_cleanup=").append(removed ? "ok" : removed.error().text());
  failure.append(":parent_sync=").append(synced ? "ok" : synced.error().text());
  return failure;
}

// Checks a directory the walk has just created beneath `dir`.
Result<void> check_created_directory(const ProjectRoot& root, int dir, int created) {
  if (auto plain = ensure_plain_directory_handle(created); !plain) return plain;
  if (auto volume = ensure_same_volume_as_root(created, root); !volume) return volume;
  auto descriptor = security_descriptor_from_mode(0700, true);
  if (!descriptor) return std::unexpected(descriptor.error());
  auto owner_only = check_owner_security(created, *descriptor);
  if (!owner_only) return std::unexpected(owner_only.error());
  if (!*owner_only) return common::fail("project_rooted_created_directory_mode_invalid");
  if (auto synced = open_directory_write_handle(created); !synced) {
    return std::unexpected(synced.error().wrapped("project_rooted_create_dir_sync_failed"));
  }
  if (auto synced = open_directory_write_handle(dir); !synced) {
    return std::unexpected(synced.error().wrapped("project_rooted_create_dir_sync_failed"));
  }
  return common::ok();
}

Result<UniqueFd> create_parent_directory(const ProjectRoot& root, int dir, std::string_view name) {
  // A name that only a device may carry elsewhere is never created, so projects stay portable.
  if (is_windows_reserved_name(name)) return common::fail("project_path_windows_component_invalid");
  auto descriptor = security_descriptor_from_mode(0700, true);
  if (!descriptor) return std::unexpected(descriptor.error().wrapped("project_rooted_create_dir_failed"));
  auto created = create_owner_only_file_beneath(dir, name, *descriptor, /*directory=*/true,
                                                /*delete_access=*/false,
                                                "project_rooted_mkdir_exclusive_failed");
  if (!created) return std::unexpected(created.error().wrapped("project_rooted_create_dir_failed"));
  if (auto checked = check_created_directory(root, dir, created->get()); !checked) {
    created->reset();
    return std::unexpected(undo_created_directory(dir, name, checked.error()));
  }
  return std::move(*created);
}

// One read answers both questions: a plain folder, on the root's volume.
Result<void> check_walked_directory(const ProjectRoot& root, int handle) {
  auto facts = read_facts_on_root_volume(handle, root);
  if (!facts) return std::unexpected(facts.error());
  if (facts->type != platform::FileType::directory) return common::fail("project_path_not_plain_directory");
  return ensure_facts_on_root_volume(*facts, root);
}

Result<ParentChain> start_chain(const ProjectRoot& root) {
  auto duplicate = platform::duplicate_fd(root.handle());
  if (!duplicate) return common::fail("project_root_clone_failed", duplicate.error().text());
  return ParentChain(std::move(*duplicate));
}

// The shared steps of both child opens; `missing_is_none` makes a missing last component none.
Result<std::optional<ProjectRoot>> open_child(const ProjectRoot& root, std::string_view text,
                                              bool missing_is_none) {
  auto relative = split_project_relative_path(text);
  if (!relative) return std::unexpected(relative.error());
  auto chain = project_rooted_open_parent(root, relative->parents, /*create=*/false);
  if (!chain) return std::unexpected(chain.error());
  auto handle = open_beneath_handle(chain->last(), relative->leaf, directory_open_options());
  if (!handle) {
    if (missing_is_none && is_not_found(handle.error())) return std::nullopt;
    return common::fail("project_rooted_child_open_failed", handle.error().text());
  }
  if (auto checked = check_walked_directory(root, handle->get()); !checked) {
    return std::unexpected(checked.error());
  }
  auto held = read_handle_held_identity(handle->get());
  if (!held) return std::unexpected(held.error());
  return ProjectRoot(std::move(*handle), std::move(*held), path_beneath(root, *relative));
}

}  // namespace

RelativeOpenOptions directory_open_options() {
  RelativeOpenOptions options;
  options.access = platform::Access::read;
  options.share = 0x3;
  options.backup_semantics = true;
  options.directory_required = true;
  options.links_refused = true;
  return options;
}

RelativeOpenOptions file_read_open_options(std::uint32_t share) {
  RelativeOpenOptions options;
  options.access = platform::Access::read;
  options.share = share;
  options.backup_semantics = true;
  options.open_reparse_point = true;
  return options;
}

SysResult<UniqueFd> open_beneath_handle(int dir, std::string_view name, const RelativeOpenOptions& options) {
  if (is_windows_reserved_name(name)) return std::unexpected(platform::SystemError::of(platform::ErrorClass::not_found));
  if (name == ".") return platform::reopen_fd(dir, options.access);

  platform::OpenOptions open;
  open.access = options.access;
  open.disposition = options.disposition;
  open.kind = options.directory_required ? platform::EntryKind::directory
              : options.backup_semantics ? platform::EntryKind::any
                                         : platform::EntryKind::non_directory;
  open.mode = options.create_mode;
  auto handle = platform::open_beneath(dir, name, open);
  if (handle || handle.error().kind() != platform::ErrorClass::link_refused || !options.open_reparse_point ||
      options.links_refused || options.disposition != platform::Disposition::open_existing) {
    return handle;
  }
  // A link in the named place is opened as itself, so that the caller's plain-entry check
  // refuses it; it is never followed.
  platform::OpenOptions as_itself;
  as_itself.access = platform::Access::path_only;
  auto link = platform::open_beneath(dir, name, as_itself);
  if (!link) return link;
  auto facts = platform::read_file_facts(link->get());
  if (!facts || facts->type != platform::FileType::symlink) return handle;  // changed meanwhile
  return link;
}

SysResult<UniqueFd> create_new_beneath_handle(int dir, std::string_view name,
                                              const std::optional<SecurityDescriptor>& descriptor,
                                              bool directory, bool /*delete_access*/) {
  // Deleting is done by (folder, name) here, so there is no delete right to ask for.
  if (directory) {
    if (auto made = platform::make_directory_beneath(dir, name, descriptor ? descriptor->mode : 0777); !made) {
      return std::unexpected(made.error());
    }
    platform::OpenOptions open;
    open.access = platform::Access::read;
    open.kind = platform::EntryKind::directory;
    return with_exact_mode(dir, name, platform::open_beneath(dir, name, open), descriptor, /*directory=*/true);
  }
  platform::OpenOptions open;
  open.access = platform::Access::read_write;
  open.disposition = platform::Disposition::create_new;
  open.kind = platform::EntryKind::non_directory;
  open.mode = descriptor ? descriptor->mode : 0666;
  return with_exact_mode(dir, name, platform::open_beneath(dir, name, open), descriptor, /*directory=*/false);
}

bool is_not_found(const platform::SystemError& error) {
  return error.kind() == platform::ErrorClass::not_found;
}

ParentChain::ParentChain(UniqueFd root_duplicate) { handles_.push_back(std::move(root_duplicate)); }

Result<ParentChain> project_rooted_open_parent(const ProjectRoot& root, std::span<const std::string> parents,
                                               bool create) {
  auto chain = start_chain(root);
  if (!chain) return chain;
  for (const auto& name : parents) {
    auto handle = open_beneath_handle(chain->last(), name, directory_open_options());
    if (!handle) {
      if (!create || !is_not_found(handle.error())) {
        return common::fail("project_parent_open_failed", handle.error().text());
      }
      auto created = create_parent_directory(root, chain->last(), name);
      if (!created) return std::unexpected(created.error());
      handle = std::move(*created);
    }
    if (auto checked = check_walked_directory(root, handle->get()); !checked) {
      return std::unexpected(checked.error());
    }
    chain->push(std::move(*handle));
  }
  return chain;
}

Result<std::optional<ParentChain>> project_rooted_open_parent_optional(const ProjectRoot& root,
                                                                       std::span<const std::string> parents) {
  auto chain = start_chain(root);
  if (!chain) return std::unexpected(chain.error());
  for (const auto& name : parents) {
    auto handle = open_beneath_handle(chain->last(), name, directory_open_options());
    if (!handle) {
      if (is_not_found(handle.error())) return std::nullopt;
      return common::fail("project_parent_open_failed", handle.error().text());
    }
    if (auto checked = check_walked_directory(root, handle->get()); !checked) {
      return std::unexpected(checked.error());
    }
    chain->push(std::move(*handle));
  }
  return std::optional<ParentChain>(std::move(*chain));
}

Result<std::optional<ProjectRoot>> project_rooted_open_child(const ProjectRoot& root,
                                                             std::string_view relative_path) {
  return open_child(root, relative_path, /*missing_is_none=*/true);
}

Result<ProjectRoot> project_rooted_open_child(const ProjectRoot& root, std::string_view relative_path,
                                              const std::optional<FilesystemIdentity>& expected) {
  auto child = open_child(root, relative_path, /*missing_is_none=*/false);
  if (!child) return std::unexpected(child.error());
  if (expected && !cached_identity_eq(*expected, (*child)->identity())) {
    return common::fail("project_rooted_child_identity_changed");
  }
  return std::move(**child);
}

std::string path_beneath(const ProjectRoot& root, const ProjectRelativePath& relative) {
  std::string path = root.path();
  auto append = [&path](std::string_view name) {
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
  };
  for (const auto& parent : relative.parents) append(parent);
  append(relative.leaf);
  return path;
}

}  // namespace quillory::path_policy
