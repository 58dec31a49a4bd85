#pragma once
// The installed resource folder made ready for its proof, the proof runs, and the staged git.
//
// The folder check: the folder is installed when the inventory's first file (the marker) is
// there; files the release does not list, left by an earlier version, are removed, and one
// that cannot be removed (a program still runs from it) is moved into a retired-files folder
// beside the install folder, which the next check empties. Walks open every name beneath its
// held parent without following links; a link is neither followed nor listed.
//
// The proof runs: a background run (two hashing workers, idle priority, with the installed-tree
// cache so that an unchanged install reads no file) and a foreground run (up to eight workers,
// no cache).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "runtime/installed_inventory.h"
#include "runtime/launch_cache.h"
#include "runtime/pinned.h"

namespace quillory::runtime {

inline constexpr std::string_view kInstalledResourcesLabel = "windows_installed_resources";

struct InstalledResourceFolder {
  std::string root;
  InstalledResourcesInventory inventory;
};

struct FolderReady {
  InstalledResourceFolder folder;
};
struct FolderMarkerMissing {};
using FolderCheckOutcome = std::variant<FolderReady, FolderMarkerMissing, common::ErrorText>;

// Every file below `root` as a relative "/" path, links skipped. "installed_resource_walk_failed:".
[[nodiscard]] common::Result<std::vector<std::string>> list_installed_resource_files(std::string_view root);

// Checks the folder and prunes what the release does not list.
[[nodiscard]] FolderCheckOutcome verify_installed_resource_folder(std::string_view root,
                                                                  const InstalledDocuments& documents);

struct BackgroundTreeCheck {
  std::size_t hashed = 0;
  std::size_t files = 0;
  bool background_priority = false;
};

// The background run; the cache is "installed-tree-cache-v1.json" in `cache_folder`, saved only
// when a file was read ("installed_tree_cache_persist_failed:" on standard error when that
// fails). `install_identity` is normally current_install_identity().
[[nodiscard]] common::Result<BackgroundTreeCheck> verify_installed_tree_in_background(
    const InstalledResourceFolder& folder, std::chrono::nanoseconds open_retry_budget, std::string_view cache_folder,
    const common::Result<std::string>& install_identity);

// The foreground run: no cache, up to eight workers; the held tree is dropped at once.
[[nodiscard]] common::Result<void> verify_installed_tree_now(const InstalledResourceFolder& folder,
                                                             std::chrono::nanoseconds open_retry_budget);

// The documents this build carries, when it carries any (the release build compiles them in).
[[nodiscard]] std::optional<InstalledDocuments> embedded_installed_documents();

// Start-up's check of the installed tree below `install_resources` with the given documents:
// the folder check ("pinned_windows_installed_resource_marker_missing" when not installed),
// then the foreground proof. Without documents it writes "installed_tree_documents_not_embedded"
// to standard error and refuses nothing: this build has nothing to prove the tree against.
[[nodiscard]] common::Result<void> check_installed_tree_at_startup(const std::filesystem::path& install_resources,
                                                                   const std::optional<InstalledDocuments>& documents,
                                                                   std::chrono::nanoseconds open_retry_budget);

// Where git sits below the resource root in this build.
inline constexpr std::string_view kStagedGitRelativePath = "runtime/git/bin/git";

// The installed git, proved once per resource root and process and held for the life of the
// process; every call re-verifies the held file. Errors: the role tree codes with "git",
// "pinned_windows_git_executable_missing", "pinned_windows_git_pe_machine_mismatch", the
// document and pin codes.
[[nodiscard]] common::Result<std::shared_ptr<const PinnedExecutable>> pin_staged_git_executable(
    std::string_view root, std::string_view cache_folder, const InstalledDocuments& documents,
    std::string_view git_relative_path = kStagedGitRelativePath);

}  // namespace quillory::runtime
