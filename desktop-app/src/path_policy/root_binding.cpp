#include "path_policy/root_binding.h"

#include <algorithm>

#include "common/path_text.h"
#include "path_policy/handle_checks.h"
#include "path_policy/relative_path.h"
#include "path_policy/root_by_components.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/path_lookup.h"

namespace quillory::path_policy {
namespace {

using namespace std::chrono_literals;
using common::Result;

// The path as an absolute text; a relative one is taken from the current folder, with '\'
// read as a separator as the root open reads it. None when the current folder is unknown.
std::optional<std::string> absolute_text(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  auto current = platform::current_directory();
  if (!current) return std::nullopt;
  std::string joined = std::move(*current);
  if (joined.empty() || joined.back() != '/') joined.push_back('/');
  for (char c : path) joined.push_back(c == '\\' ? '/' : c);
  return joined;
}

// True when the path, or a folder above it, is a symbolic link (looked at without following a
// link in the last place; an entry that cannot be looked at is passed over).
bool link_on_path(std::string_view path) {
  auto absolute = absolute_text(path);
  if (!absolute) return false;
  auto normalized = normalized_path_text(*absolute);
  if (!normalized) return false;
  std::string current = std::move(*normalized);
  while (true) {
    auto facts = platform::read_path_facts(current);
    if (facts && facts->type == platform::FileType::symlink) return true;
    if (current == "/") return false;
    const auto slash = current.rfind('/');
    current = slash == 0 ? std::string("/") : current.substr(0, slash);
  }
}

}  // namespace

Result<void> verify_project_root_binding(const ProjectRoot& root) {
  auto held = read_handle_file_id(root.handle());
  if (!held) return std::unexpected(held.error());
  if (*held != root.identity()) return common::fail("project_root_binding_held_changed");
  auto reopened = open_project_root_by_components(root.path());
  if (!reopened) return common::fail("project_root_binding_path_unavailable");
  auto identity = read_handle_file_id(reopened->get());
  if (!identity) return std::unexpected(identity.error());
  if (*identity == root.identity()) return common::ok();
  if (!filesystem_identity_matches(root.identity(), *identity, handle_volume_kind(reopened->get()))) {
    return common::fail("project_root_binding_path_changed");
  }
  return common::ok();
}

Result<ResolvedProjectFolder> open_project_root_resolving_links(std::string_view path) {
  std::optional<std::string> link_target_text;
  auto root = open_project_root(path);
  if (!root) {
    if (!link_on_path(path)) return std::unexpected(root.error());
    auto absolute = absolute_text(path);
    if (!absolute) return std::unexpected(root.error());
    // The one open of the guarded file access that follows links: the user named this path.
    platform::PathOpenOptions follow;
    follow.access = platform::Access::path_only;
    follow.follow_final_link = true;
    auto target = platform::open_path(*absolute, follow);
    if (!target) return common::fail("project_link_target_unavailable", target.error().text());
    auto resolved = platform::final_path(target->get());
    if (!resolved) return common::fail("project_link_target_unavailable", resolved.error().text());
    target->reset();
    root = open_project_root(*resolved);
    if (!root) return std::unexpected(root.error());
    link_target_text = common::plain_path_text(root->path());
  }
  if (auto bound = verify_project_root_binding(*root); !bound) return std::unexpected(bound.error());
  return ResolvedProjectFolder{root->identity(), root->path(), std::move(link_target_text)};
}

Result<ResolvedFolderIdentity> open_project_root_resolving_links_identity(std::string_view path) {
  auto resolved = open_project_root_resolving_links(path);
  if (!resolved) return std::unexpected(resolved.error());
  return ResolvedFolderIdentity{std::move(resolved->identity), std::move(resolved->final_path)};
}

Result<std::string> open_selected_folder_root(std::string_view path, const FilesystemIdentity& expected) {
  auto root = open_project_root(path, expected);
  if (!root) {
    if (root.error().text() == "project_root_identity_changed") {
      return common::fail("selected_folder_identity_changed");
    }
    return std::unexpected(root.error().wrapped("selected_folder_identity_unavailable"));
  }
  if (!verify_project_root_binding(*root)) return common::fail("selected_folder_identity_changed");
  return root->path();
}

std::expected<std::chrono::nanoseconds, CreateDirWaitFailure> create_dir_with_wait(
    std::string_view path, std::string_view parent, std::chrono::nanoseconds deadline) {
  auto& clock = platform::clock();
  const auto started = clock.now();
  auto elapsed = [&] { return std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now() - started); };
  std::chrono::nanoseconds wait = 20ms;
  while (true) {
    auto made = platform::make_directory_at_path(path, 0777);
    if (made) return elapsed();
    // Whatever is there now (made by someone else meanwhile) is judged by the caller's open.
    if (platform::read_path_facts(path)) return elapsed();
    const auto spent = elapsed();
    if (made.error().kind() != platform::ErrorClass::not_found || spent >= deadline ||
        !platform::read_path_facts(parent)) {
      return std::unexpected(CreateDirWaitFailure{made.error(), spent});
    }
    clock.sleep_for(std::min(wait, deadline - spent));
    wait = std::min(wait * 2, std::chrono::nanoseconds(250ms));
  }
}

std::chrono::nanoseconds create_dir_wait_deadline(std::string_view path) {
  return is_under_onedrive_folder(path) ? std::chrono::nanoseconds(12s) : std::chrono::nanoseconds(1s);
}

}  // namespace quillory::path_policy
