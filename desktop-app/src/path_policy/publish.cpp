#include "path_policy/publish.h"

#include <chrono>
#include <string>

#include "path_policy/directory_flush.h"
#include "path_policy/handle_checks.h"
#include "path_policy/handle_ops.h"
#include "path_policy/project_root.h"
#include "path_policy/relative_path.h"
#include "path_policy/rooted_open.h"
#include "platform/clock.h"
#include "platform/file_ops.h"

namespace quillory::path_policy {
namespace {

using namespace std::chrono_literals;
using common::Result;
using platform::SysResult;
using platform::UniqueFd;

constexpr std::string_view component_invalid = "project_path_windows_component_invalid";
constexpr std::size_t link_name_unit_limit = 2147483637;
constexpr int source_open_attempts = 8;

// The entry to publish or move, opened as itself: a link is judged, never followed, and a
// folder may be opened. Nothing is read through it, so it is opened path-only.
RelativeOpenOptions source_options() {
  RelativeOpenOptions options;
  options.access = platform::Access::path_only;
  options.share = 0x3;
  options.backup_semantics = true;
  options.open_reparse_point = true;
  return options;
}

// The published name, opened as itself; a folder does not open.
RelativeOpenOptions destination_options() {
  RelativeOpenOptions options;
  options.access = platform::Access::read;
  options.share = 0x7;
  options.backup_semantics = false;
  options.open_reparse_point = true;
  return options;
}

// Flushes the source's folder, then the destination's; the first failure ends it.
Result<void> flush_both_parents(int source_parent, int destination_parent) {
  if (auto flushed = open_directory_write_handle(source_parent); !flushed) {
    return std::unexpected(project_rooted_parent_sync_error(flushed.error()));
  }
  if (auto flushed = open_directory_write_handle(destination_parent); !flushed) {
    return std::unexpected(project_rooted_parent_sync_error(flushed.error()));
  }
  return common::ok();
}

// The rename source open, waiting out a refusal that another program may soon lift:
// at most 8 attempts, 40 ms times the attempts made between them.
SysResult<UniqueFd> open_rename_source(int parent, std::string_view name) {
  for (int attempt = 1;; ++attempt) {
    auto opened = open_beneath_handle(parent, name, source_options());
    if (opened || attempt == source_open_attempts || !is_transient_file_error(opened.error())) return opened;
    platform::clock().sleep_for(40ms * attempt);
  }
}

}  // namespace

Result<void> publish_new_by_handle(int source, int destination_parent, std::string_view name) {
  if (!check_windows_component_name(name, component_invalid) || is_windows_reserved_name(name)) {
    return common::fail(std::string(component_invalid));
  }
  if (utf16_unit_count(name) > link_name_unit_limit) return common::fail("project_rooted_publish_target_invalid");
  auto linked = platform::link_fd_beneath(source, destination_parent, name);
  if (linked) return common::ok();
  if (linked.error().kind() == platform::ErrorClass::exists) {
    return common::fail("project_rooted_publish_new_destination_exists");
  }
  return common::fail("project_rooted_publish_new_failed", linked.error().text());
}

Result<void> project_rooted_publish(const ProjectRoot& root, std::string_view source_path,
                                   std::string_view destination_path) {
  auto source_relative = split_project_relative_path(source_path);
  if (!source_relative) return std::unexpected(source_relative.error());
  auto source_chain = project_rooted_open_parent(root, source_relative->parents, /*create=*/false);
  if (!source_chain) return std::unexpected(source_chain.error());
  auto source = open_beneath_handle(source_chain->last(), source_relative->leaf, source_options());
  if (!source) return common::fail("project_rooted_publish_source_open_failed", source.error().text());
  if (!ensure_plain_file_handle(source->get())) return common::fail("project_rooted_publish_source_identity_invalid");
  if (auto volume = ensure_same_volume_as_root(source->get(), root); !volume) return volume;
  auto saved = read_handle_identity(source->get());
  if (!saved) return common::fail("project_rooted_publish_source_identity_failed", saved.error().text());
  // A file that already has a second name is never published: its other name is unknown here.
  if (saved->links != 1) return common::fail("project_rooted_publish_source_identity_invalid");

  auto destination_relative = split_project_relative_path(destination_path);
  if (!destination_relative) return std::unexpected(destination_relative.error());
  auto destination_chain = project_rooted_open_parent(root, destination_relative->parents, /*create=*/true);
  if (!destination_chain) return std::unexpected(destination_chain.error());
  if (auto linked = publish_new_by_handle(source->get(), destination_chain->last(), destination_relative->leaf);
      !linked) {
    return linked;
  }

  // From here the second name exists and stays, whatever the checks find.
  auto destination = open_beneath_handle(destination_chain->last(), destination_relative->leaf, destination_options());
  if (!destination) return common::fail("project_rooted_publish_identity_failed", destination.error().text());
  if (!ensure_plain_file_handle(destination->get())) return common::fail("project_rooted_publish_identity_changed");
  if (auto volume = ensure_same_volume_as_root(destination->get(), root); !volume) return volume;
  auto source_now = read_handle_identity(source->get());
  if (!source_now) return common::fail("project_rooted_publish_identity_failed", source_now.error().text());
  auto destination_now = read_handle_identity(destination->get());
  if (!destination_now) return common::fail("project_rooted_publish_identity_failed", destination_now.error().text());
  // Compared exactly: both names must reach the saved file, which must have exactly these two.
  if (!(source_now->identity == saved->identity) || !(destination_now->identity == saved->identity) ||
      source_now->links != 2 || destination_now->links != 2) {
    return common::fail("project_rooted_publish_identity_changed");
  }
  return flush_both_parents(source_chain->last(), destination_chain->last());
}

common::ClassifiedResult<void> project_rooted_rename_new(const ProjectRoot& root, std::string_view source_path,
                                                        std::string_view destination_path) {
  auto source_relative = split_project_relative_path(source_path);
  if (!source_relative) return std::unexpected(source_relative.error());
  auto source_chain = project_rooted_open_parent(root, source_relative->parents, /*create=*/false);
  if (!source_chain) return std::unexpected(source_chain.error());
  auto source = open_rename_source(source_chain->last(), source_relative->leaf);
  if (!source) {
    return std::unexpected(common::ClassifiedError(
        common::ErrorText("project_rooted_rename_new_failed", source.error().text()), source.error().kind()));
  }
  if (auto plain = ensure_plain_entry_handle(source->get()); !plain) return plain;
  if (auto volume = ensure_same_volume_as_root(source->get(), root); !volume) return volume;
  auto saved = read_handle_file_id(source->get());
  if (!saved) return std::unexpected(saved.error());

  auto destination_relative = split_project_relative_path(destination_path);
  if (!destination_relative) return std::unexpected(destination_relative.error());
  auto destination_chain = project_rooted_open_parent(root, destination_relative->parents, /*create=*/true);
  if (!destination_chain) return std::unexpected(destination_chain.error());
  const EntryHandle entry{source->get(), source_chain->last(), source_relative->leaf};
  if (auto renamed = rename_by_handle_with_retry(entry, destination_chain->last(), destination_relative->leaf);
      !renamed) {
    return std::unexpected(common::ClassifiedError(renamed.error().error.wrapped("project_rooted_rename_new_failed"),
                                                   renamed.error().system_class));
  }

  auto moved = read_handle_file_id(source->get());
  if (!moved) return std::unexpected(moved.error());
  if (!cached_identity_eq(*moved, *saved)) return common::fail("project_rooted_rename_new_identity_changed");
  return flush_both_parents(source_chain->last(), destination_chain->last());
}

}  // namespace quillory::path_policy
