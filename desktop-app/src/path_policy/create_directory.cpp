#include "path_policy/create_directory.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "path_policy/directory_flush.h"
#include "path_policy/handle_checks.h"
#include "path_policy/handle_ops.h"
#include "path_policy/owner_security.h"
#include "path_policy/project_root.h"
#include "path_policy/relative_path.h"
#include "path_policy/rooted_open.h"
#include "platform/clock.h"

namespace quillory::path_policy {
namespace {

using namespace std::chrono_literals;
using common::Result;
using platform::UniqueFd;

constexpr std::string_view component_invalid = "project_path_windows_component_invalid";
constexpr std::chrono::nanoseconds creation_budget = 12s;
constexpr std::chrono::nanoseconds first_wait = 20ms;
constexpr std::chrono::nanoseconds longest_wait = 250ms;

// The names of a folder path; none for the empty text. Every name is checked before anything
// is opened, reserved device names included, so a refused path makes nothing.
Result<std::vector<std::string>> folder_names(std::string_view relative_path) {
  auto relative = split_project_relative_path(relative_path);
  if (!relative) {
    if (relative.error().text() == "project_path_empty") return std::vector<std::string>{};
    return std::unexpected(relative.error());
  }
  std::vector<std::string> names = std::move(relative->parents);
  names.push_back(std::move(relative->leaf));
  for (const auto& name : names) {
    if (is_windows_reserved_name(name)) return common::fail(std::string(component_invalid));
  }
  return names;
}

Result<void> check_folder(const ProjectRoot& root, int handle) {
  if (auto plain = ensure_plain_directory_handle(handle); !plain) return plain;
  return ensure_same_volume_as_root(handle, root);
}

// Makes `name` beneath `dir` with default permissions. "Not found" (the folder that should
// hold it is briefly missing, as synchronising folders do while they move things) is waited
// out for up to 12 seconds; a name that already exists counts as made by someone else.
Result<void> create_missing_folder(int dir, std::string_view name) {
  auto& clock = platform::clock();
  const auto started = clock.now();
  auto wait = first_wait;
  while (true) {
    auto created = create_new_beneath_handle(dir, name, std::nullopt, /*directory=*/true, /*delete_access=*/false);
    if (created) return common::ok();
    const auto kind = created.error().kind();
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now() - started);
    if (kind == platform::ErrorClass::not_found && elapsed < creation_budget) {
      clock.sleep_for(std::min(wait, creation_budget - elapsed));
      wait = std::min(wait * 2, longest_wait);
      continue;
    }
    if (kind == platform::ErrorClass::exists) return common::ok();
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return common::fail("project_rooted_create_dir_failed",
                        created.error().text() + " after " + std::to_string(milliseconds) + " ms");
  }
}

// The proving steps of an exclusive folder; any failure makes the caller remove the folder.
Result<FilesystemIdentity> prove_created_folder(const ProjectRoot& root, int parent, int created,
                                                bool owner_only) {
  if (auto plain = ensure_plain_directory_handle(created); !plain) return std::unexpected(plain.error());
  if (auto volume = ensure_same_volume_as_root(created, root); !volume) return std::unexpected(volume.error());
  auto identity = read_handle_file_id(created);
  if (!identity) return std::unexpected(identity.error());
  if (owner_only) {
    auto descriptor = security_descriptor_from_mode(0700, true);
    if (!descriptor) return std::unexpected(descriptor.error());
    auto secured = check_owner_security(created, *descriptor);
    if (!secured) return std::unexpected(secured.error());
    if (!*secured) return common::fail("project_rooted_created_directory_mode_invalid");
  }
  if (auto flushed = open_directory_write_handle(created); !flushed) {
    return std::unexpected(created_directory_sync_error(flushed.error()));
  }
  if (auto flushed = open_directory_write_handle(parent); !flushed) {
    return std::unexpected(project_rooted_parent_sync_error(flushed.error()));
  }
  return *identity;
}

}  // namespace

Result<void> project_rooted_create_dir_all(const ProjectRoot& root, std::string_view relative_path) {
  auto names = folder_names(relative_path);
  if (!names) return std::unexpected(names.error());
  auto duplicate = platform::duplicate_fd(root.handle());
  if (!duplicate) return common::fail("project_root_clone_failed", duplicate.error().text());
  UniqueFd current = std::move(*duplicate);

  for (const auto& name : *names) {
    auto child = open_beneath_handle(current.get(), name, directory_open_options());
    if (child) {
      if (auto checked = check_folder(root, child->get()); !checked) return checked;
    } else {
      if (!is_not_found(child.error())) return common::fail("project_parent_open_failed", child.error().text());
      if (auto made = create_missing_folder(current.get(), name); !made) return made;
      child = open_beneath_handle(current.get(), name, directory_open_options());
      if (!child) return common::fail("project_parent_open_failed", child.error().text());
      if (auto checked = check_folder(root, child->get()); !checked) return checked;
      // Only the folder that received the new name is flushed; the new folder holds nothing yet.
      if (auto flushed = open_directory_write_handle(current.get()); !flushed) {
        return std::unexpected(flushed.error().wrapped("project_rooted_create_dir_sync_failed"));
      }
    }
    current = std::move(*child);
  }
  return common::ok();
}

Result<CreatedDirectory> project_rooted_mkdir_exclusive(const ProjectRoot& root, std::string_view relative_path,
                                                        std::uint32_t mode) {
  if (mode != 0700 && mode != 0755) return common::fail("project_rooted_directory_mode_invalid");
  const bool owner_only = mode == 0700;
  auto relative = split_project_relative_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  auto chain = project_rooted_open_parent(root, relative->parents, /*create=*/true);
  if (!chain) return std::unexpected(chain.error());
  const int parent = chain->last();

  std::optional<SecurityDescriptor> descriptor;
  if (owner_only) {
    auto built = security_descriptor_from_mode(0700, true);
    if (!built) return std::unexpected(built.error());
    descriptor = *built;
  }
  auto created = create_owner_only_file_beneath(parent, relative->leaf, descriptor, /*directory=*/true,
                                                /*delete_access=*/false, "project_rooted_mkdir_exclusive_failed");
  if (!created) return std::unexpected(created.error());

  auto identity = prove_created_folder(root, parent, created->get(), owner_only);
  if (!identity) {
    auto error = remove_created_directory(parent, relative->leaf, identity.error());
    created->reset();
    return std::unexpected(std::move(error));
  }
  return CreatedDirectory{std::move(*identity), path_beneath(root, *relative), std::move(*created)};
}

Result<CreatedDirectory> project_rooted_mkdir_exclusive(const ProjectRoot& root, std::string_view relative_path) {
  return project_rooted_mkdir_exclusive(root, relative_path, 0700);
}

Result<CreatedPrivateDirectory> project_rooted_mkdir_exclusive_private(const ProjectRoot& root,
                                                                      std::string_view relative_path) {
  auto created = project_rooted_mkdir_exclusive(root, relative_path, 0700);
  if (!created) return std::unexpected(created.error());
  created->handle.reset();
  return CreatedPrivateDirectory{std::move(created->identity), std::move(created->path)};
}

}  // namespace quillory::path_policy
