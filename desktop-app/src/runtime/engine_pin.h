#pragma once
// The engine executable an engine run starts, held open while it runs. The engine installed
// with the program is pinned once per install root and process after the install documents
// agree about it; an engine the user chose for a project is leased: hashed, pinned against the
// digest just read, and kept while its size and last-write time stay the same.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "runtime/installed_inventory.h"
#include "runtime/launch_cache.h"
#include "runtime/pinned.h"

namespace quillory::runtime {

inline constexpr std::string_view kReportedEngineVersion = "4.7.2.stable.mono.official.ed1daf0bf";
inline constexpr std::string_view kEngineVersion = "4.7.2.stable.official.ed1daf0bf";
inline constexpr std::string_view kEngineRoleId = "runtime.godot";
inline constexpr std::string_view kEngineLaunchCacheKey = "runtime.godot/executable";

struct PinnedEngineExecutable {
  std::string final_path;
  PinnedExecutable pinned;
};
using SharedEngine = std::shared_ptr<const PinnedEngineExecutable>;

// Pins the installed engine beneath `install_root` after the role source, installed resources,
// staging evidence and signed resources agree; with a cache an unchanged file is not read.
// Without documents: "pinned_windows_godot_source_invalid:documents_not_embedded".
[[nodiscard]] common::Result<PinnedEngineExecutable> pin_installed_godot(
    const std::filesystem::path& install_root, const std::optional<InstalledDocuments>& documents,
    RuntimeLaunchCache* cache);

// The installed engine of `install_root`, pinned once per root and process and verified on
// every call (a failed verify leaves the entry, so later calls fail again).
[[nodiscard]] common::Result<SharedEngine> pin_engine_executable(const std::filesystem::path& install_root,
                                                                 const std::optional<InstalledDocuments>& documents);
[[nodiscard]] common::Result<SharedEngine> pin_engine_executable(const std::filesystem::path& install_root);

// Start-up and warm-up: pins the installed engine of `install_root` into the same list with the
// launch cache in `cache_folder`; a root already in the list answers at once.
[[nodiscard]] common::Result<void> prepare_runtime_launch_cache(const std::filesystem::path& install_root,
                                                                const std::filesystem::path& cache_folder,
                                                                const std::optional<InstalledDocuments>& documents);
[[nodiscard]] common::Result<void> prepare_runtime_launch_cache(const std::filesystem::path& install_root,
                                                                const std::filesystem::path& cache_folder);

// Leases the engine at `path`. The path is resolved once (links followed) and the final path
// is what is read, hashed, pinned and keyed. Errors: "developer_godot_unreadable:<system text>",
// "developer_godot_pe_machine_unsupported", the pin and verify errors.
[[nodiscard]] common::Result<SharedEngine> lease_engine_executable(const std::filesystem::path& path);

// How many leases the list holds for the final path `path` (for checks of the list itself).
[[nodiscard]] std::size_t engine_lease_count(const std::filesystem::path& path);

}  // namespace quillory::runtime
