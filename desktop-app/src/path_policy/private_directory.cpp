#include "path_policy/private_directory.h"

#include <optional>
#include <string>

#include "path_policy/directory_flush.h"
#include "path_policy/handle_checks.h"
#include "path_policy/handle_ops.h"
#include "path_policy/owner_security.h"
#include "path_policy/relative_path.h"
#include "path_policy/rooted_open.h"

namespace quillory::path_policy {
namespace {

using common::ErrorText;
using common::Result;
using platform::UniqueFd;

constexpr std::string_view identity_invalid = "project_rooted_private_directory_identity_invalid";

// Proves the leaf a plain folder of the root's volume, owned by the process's user and
// owner-only, and flushes a new one into its parent. Gives the folder's identity.
Result<FilesystemIdentity> prove_private_directory(const ProjectRoot& root, int parent, int leaf, bool created) {
  if (!ensure_plain_directory_handle(leaf)) return common::fail(std::string(identity_invalid));
  if (auto volume = ensure_same_volume_as_root(leaf, root); !volume) return std::unexpected(volume.error());
  auto facts = read_handle_identity(leaf);
  if (!facts) return std::unexpected(facts.error().wrapped("project_rooted_private_directory_identity_failed"));
  if (facts->links == 0) return common::fail(std::string(identity_invalid));
  // A volume that cannot keep owners and modes answers with an error here, never with a pass.
  auto owner_only = created ? verify_private_owner_security_inst3(leaf) : verify_private_owner_security(leaf);
  if (!owner_only) return std::unexpected(owner_only.error());
  auto owned = read_handle_owner_security(leaf);
  if (!owned) return std::unexpected(owned.error());
  if (!*owner_only || !*owned) return common::fail(std::string(identity_invalid));
  if (created) {
    if (auto flushed = open_directory_write_handle(leaf); !flushed) {
      return std::unexpected(private_directory_sync_error(flushed.error()));
    }
    if (auto flushed = open_directory_write_handle(parent); !flushed) {
      return std::unexpected(private_directory_sync_error(flushed.error()));
    }
  }
  return facts->identity;
}

}  // namespace

Result<ProjectRoot> project_rooted_ensure_private_directory(const ProjectRoot& root, std::string_view relative_path,
                                                            bool create) {
  auto relative = split_project_relative_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  auto chain = project_rooted_open_parent(root, relative->parents, create);
  if (!chain) return std::unexpected(chain.error());
  const int parent = chain->last();

  UniqueFd leaf;
  if (create) {
    auto descriptor = security_descriptor_from_mode(0700, /*directory=*/true);
    if (!descriptor) return std::unexpected(descriptor.error());
    auto made = create_owner_only_file_beneath(parent, relative->leaf, *descriptor, /*directory=*/true,
                                               /*delete_access=*/false, "project_rooted_mkdir_exclusive_failed");
    if (!made) return std::unexpected(made.error());
    leaf = std::move(*made);
  } else {
    auto opened = open_beneath_handle(parent, relative->leaf, directory_open_options());
    if (!opened) return common::fail("project_rooted_private_directory_open_failed", opened.error().text());
    leaf = std::move(*opened);
  }

  auto identity = prove_private_directory(root, parent, leaf.get(), create);
  if (!identity) {
    leaf.reset();
    // Only a folder made by this call is removed; an existing one is never touched.
    if (create) return std::unexpected(remove_created_directory(parent, relative->leaf, identity.error()));
    return std::unexpected(identity.error());
  }
  return ProjectRoot(std::move(leaf), std::move(*identity), path_beneath(root, *relative));
}

Result<ProjectRoot> project_rooted_ensure_private_directory(const ProjectRoot& root, std::string_view relative_path) {
  return project_rooted_ensure_private_directory(root, relative_path, /*create=*/false);
}

Result<void> check_private_directory_authority(const ProjectRoot& directory) {
  const int handle = directory.handle();
  if (auto plain = ensure_plain_directory_handle(handle); !plain) return plain;
  auto identity = read_handle_file_id(handle);
  if (!identity) return std::unexpected(identity.error());
  const bool same_identity = *identity == directory.identity();
  auto final_path = read_handle_final_path(handle);
  if (!final_path) return std::unexpected(final_path.error());
  // Names compare exactly: a path that differs only in letter case names another folder here.
  const bool same_path = *final_path == directory.path() || paths_equal_normalized(*final_path, directory.path());
  auto owner_only = verify_private_owner_security(handle);
  if (!owner_only) return std::unexpected(owner_only.error());
  if (!same_identity || !same_path || !*owner_only) {
    return common::fail("project_private_directory_authority_changed");
  }
  return common::ok();
}

Result<HandleIdentity> check_private_file_authority(int handle, const FilesystemIdentity& expected) {
  if (auto plain = ensure_plain_file_handle(handle); !plain) return std::unexpected(plain.error());
  auto facts = read_handle_identity(handle);
  if (!facts) return std::unexpected(facts.error());
  const bool same_file = cached_identity_eq(facts->identity, expected) && facts->links == 1;
  auto descriptor = security_descriptor_from_mode(0600, /*directory=*/false);
  if (!descriptor) return std::unexpected(descriptor.error());
  // The secret such a file holds must not pass on a volume that cannot keep it owner-only:
  // check_owner_security answers such a volume with an error.
  auto owner_only = check_owner_security(handle, *descriptor);
  if (!owner_only) return std::unexpected(owner_only.error());
  if (!same_file || !*owner_only) return common::fail("project_private_file_authority_changed");
  return *facts;
}

}  // namespace quillory::path_policy
