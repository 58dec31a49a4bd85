#pragma once
// The runtime warm-up right after start-up: the engine runtime made ready through the launch
// cache, the director runtime proved, and each director executable started once in a harmless
// way, so that a first turn or engine run does not pay for it. The outcome is one summary line
// on standard error and the product event "desktop.runtime_warm".

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/child_process.h"
#include "runtime/installed_inventory.h"

namespace quillory::director {

inline constexpr std::string_view kWarmFolderName = "engine-warm-v1";
inline constexpr std::string_view kNodeCompileCacheFolder = "node-compile-cache";
inline constexpr std::string_view kWarmCodexConfig =
    "check_for_update_on_startup = false\n"
    "analytics.enabled = false\n"
    "feedback.enabled = false\n"
    "history.persistence = \"none\"\n"
    "features.apps = false\n"
    "features.plugin_hooks = false\n"
    "features.plugins = false\n";

// What the warm-up depends on besides its three inputs; the defaults are the program's own.
struct WarmUpSettings {
  std::optional<runtime::InstalledDocuments> documents;  // the embedded documents
  std::chrono::milliseconds command_limit{120'000};      // each Node and tool run
  std::chrono::milliseconds codex_limit{120'000};        // the app server's initialize exchange
  // The engine warm; empty: prepare_runtime_launch_cache for the install root.
  std::function<common::Result<void>()> engine_warm;
};

// Sets NODE_COMPILE_CACHE on `command` to "node-compile-cache" in the support folder (in its
// command-line form; the folder is not created).
[[nodiscard]] common::Result<void> node_compile_cache_env(platform::ChildSpec& command,
                                                          const std::filesystem::path& support_folder);

// Removes `folder` and everything in it; a missing folder counts as removed. Other failures:
// "warm_folder_not_removed:<kind>".
[[nodiscard]] common::Result<void> remove_warm_folder(const std::filesystem::path& folder);

// Runs the whole warm-up on the calling thread.
void warm_director_runtime(const std::filesystem::path& install_root, const std::filesystem::path& support_folder,
                           const std::filesystem::path& db_path);
void warm_director_runtime(const std::filesystem::path& install_root, const std::filesystem::path& support_folder,
                           const std::filesystem::path& db_path, const WarmUpSettings& settings);

}  // namespace quillory::director
