#include "path_policy/stream_write.h"

#include "path_policy/directory_flush.h"
#include "path_policy/handle_checks.h"
#include "path_policy/handle_ops.h"
#include "path_policy/owner_security.h"
#include "path_policy/relative_path.h"
#include "path_policy/rooted_open.h"
#include "platform/file_ops.h"

namespace quillory::path_policy {
namespace {

using common::Result;
using platform::UniqueFd;

// The checks and flushes of a new stream file; any failure makes the caller remove the file.
Result<void> prove_new_stream(const ProjectRoot& root, int parent, int file, std::uint32_t mode) {
  constexpr std::string_view not_regular = "project_rooted_stream_identity_not_regular";
  if (!ensure_plain_file_handle(file)) return common::fail(std::string(not_regular));
  if (auto volume = ensure_same_volume_as_root(file, root); !volume) return volume;
  auto facts = read_handle_identity(file);
  if (!facts) return std::unexpected(facts.error().wrapped("project_rooted_stream_identity_failed"));
  if (facts->links != 1) return common::fail(std::string(not_regular));
  auto owner_only = verify_private_owner_security_inst2(file, mode);
  if (!owner_only) return std::unexpected(owner_only.error());
  if (!*owner_only) return common::fail(std::string(not_regular));
  if (auto synced = platform::sync_fd(file); !synced) {
    return common::fail("project_rooted_stream_sync_failed", synced.error().text());
  }
  if (auto synced = open_directory_write_handle(parent); !synced) {
    return std::unexpected(project_rooted_parent_sync_error(synced.error()));
  }
  return common::ok();
}

// The checks every append and attribute open makes: a plain file of the root's volume with
// one name. The codes differ by operation.
struct SingleFileCodes {
  std::string_view not_regular;
  std::string_view facts_failed;
  std::string_view links_invalid;
};

Result<HandleIdentity> check_single_file(const ProjectRoot& root, int file, const SingleFileCodes& codes) {
  if (!ensure_plain_file_handle(file)) return common::fail(std::string(codes.not_regular));
  if (auto volume = ensure_same_volume_as_root(file, root); !volume) return std::unexpected(volume.error());
  auto facts = read_handle_identity(file);
  if (!facts) return std::unexpected(facts.error().wrapped(codes.facts_failed));
  if (facts->links != 1) return common::fail(std::string(codes.links_invalid));
  return *facts;
}

}  // namespace

Result<ProjectStreamFile> project_rooted_create_stream(const ProjectRoot& root, std::string_view relative_path,
                                                       std::uint32_t mode) {
  if (mode != 0600 && mode != 0644 && mode != 0755) return common::fail("project_rooted_file_mode_invalid");
  auto relative = split_project_relative_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  auto chain = project_rooted_open_parent(root, relative->parents, /*create=*/false);
  if (!chain) return std::unexpected(chain.error());
  auto descriptor = security_descriptor_from_mode(mode, /*directory=*/false);
  if (!descriptor) return std::unexpected(descriptor.error());
  auto file = create_owner_only_file_beneath(chain->last(), relative->leaf, *descriptor, /*directory=*/false,
                                             /*delete_access=*/true, "project_rooted_stream_create_failed");
  if (!file) return std::unexpected(file.error());
  if (auto proven = prove_new_stream(root, chain->last(), file->get(), mode); !proven) {
    EntryHandle entry{file->get(), chain->last(), relative->leaf};
    return std::unexpected(remove_partial_new_file(entry, proven.error()));
  }
  return ProjectStreamFile{std::move(*file)};
}

Result<ProjectStreamFile> project_rooted_create_stream(const ProjectRoot& root, std::string_view relative_path) {
  return project_rooted_create_stream(root, relative_path, 0600);
}

Result<ProjectAppendFile> project_rooted_open_append(const ProjectRoot& root, std::string_view relative_path,
                                                     std::uint32_t mode) {
  constexpr std::string_view identity_invalid = "project_rooted_append_identity_invalid";
  if (mode != 0600 && mode != 0644) return common::fail("project_rooted_append_mode_invalid");
  auto relative = split_project_relative_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  auto chain = project_rooted_open_parent(root, relative->parents, /*create=*/false);
  if (!chain) return std::unexpected(chain.error());
  if (is_windows_reserved_name(relative->leaf)) {
    return common::fail("project_rooted_append_open_failed",
                        platform::SystemError::of(platform::ErrorClass::not_found).text());
  }
  platform::OpenOptions options;
  options.access = platform::Access::write;
  options.append = true;  // every write lands at the end; nothing already there is overwritten
  options.kind = platform::EntryKind::any;
  auto file = platform::open_beneath(chain->last(), relative->leaf, options);
  if (!file) {
    // A link in that place is what the plain-file check refuses.
    if (file.error().kind() == platform::ErrorClass::link_refused) return common::fail(std::string(identity_invalid));
    return common::fail("project_rooted_append_open_failed", file.error().text());
  }
  auto facts = check_single_file(root, file->get(),
                                 {identity_invalid, "project_rooted_append_identity_failed", identity_invalid});
  if (!facts) return std::unexpected(facts.error());
  auto owner_only = verify_private_owner_security_inst2(file->get(), mode);
  if (!owner_only) return std::unexpected(owner_only.error());
  if (!*owner_only) return common::fail(std::string(identity_invalid));
  return ProjectAppendFile{std::move(*file), std::move(*facts)};
}

Result<void> project_rooted_set_attributes(const ProjectRoot& root, std::string_view relative_path,
                                           bool read_only) {
  auto relative = split_project_relative_path(relative_path);
  if (!relative) return std::unexpected(relative.error());
  auto chain = project_rooted_open_parent(root, relative->parents, /*create=*/false);
  if (!chain) return std::unexpected(chain.error());
  RelativeOpenOptions options;
  options.access = platform::Access::path_only;
  options.backup_semantics = true;
  options.open_reparse_point = true;
  auto file = open_beneath_handle(chain->last(), relative->leaf, options);
  if (!file) return common::fail("project_rooted_attributes_open_failed", file.error().text());
  auto facts = check_single_file(root, file->get(),
                                 {"project_rooted_attributes_not_regular", "project_rooted_attributes_failed",
                                  "project_rooted_attributes_identity_invalid"});
  if (!facts) return std::unexpected(facts.error());
  const bool is_read_only = (facts->attributes & file_attribute_read_only) != 0;
  if (is_read_only == read_only) return common::ok();
  const std::uint32_t mode = read_only ? (facts->mode & ~0222u) : (facts->mode | 0200u);
  if (auto changed = platform::set_mode_fd(file->get(), mode); !changed) {
    return common::fail("project_rooted_attributes_set_failed", changed.error().text());
  }
  return common::ok();
}

}  // namespace quillory::path_policy
