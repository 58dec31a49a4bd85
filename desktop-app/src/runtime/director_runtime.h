#pragma once
// The director runtime installed with the program (the Node runtime, the Codex files and the
// coordinator bundle), proved against the install documents and held open before anything
// starts it, once per install root and process; and the plain path form that child command
// lines take.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "runtime/installed_inventory.h"
#include "runtime/launch_cache.h"
#include "runtime/pinned.h"

namespace quillory::runtime {

inline constexpr std::string_view kCoordinatorRoleId = "runtime.coordinator";
inline constexpr std::string_view kCoordinatorComponentName = "director_coordinator";
inline constexpr std::string_view kCoordinatorLabel = "windows_director_coordinator";
inline constexpr std::string_view kNodeRuntimeLabel = "windows_node_runtime";
inline constexpr std::string_view kCodexRoleId = "runtime.codex";
inline constexpr std::string_view kCodexLabel = "windows_codex";

using HeldFiles = std::vector<std::pair<std::string, PinnedExecutable>>;

// What the Node and Codex proof holds: the Node executable, the Codex executable (the Codex
// file whose stem is "codex") and every held file, labelled.
struct NodeRuntimeProof {
  std::string node_path;
  std::string codex_path;
  HeldFiles held_files;
};

struct DirectorRuntimeProof {
  std::string node_path;
  std::string codex_path;
  std::string coordinator_path;
  HeldFiles held_files;  // Node, the Codex files, then the coordinator bundle
};
using SharedDirectorProof = std::shared_ptr<const DirectorRuntimeProof>;

// Pins the Node runtime (its authority document's installed path, size and digest) and every
// staged file of the "runtime.codex" tree component, with the cache when one is given (keyed by
// installed path). Errors: "pinned_windows_node_runtime_invalid:", the role tree codes with
// "codex", "pinned_windows_codex_executable_missing", the join and pin codes.
[[nodiscard]] common::Result<NodeRuntimeProof> prove_director_node_runtime(const std::filesystem::path& install_root,
                                                                          const InstalledDocuments& documents,
                                                                          RuntimeLaunchCache* cache);

// A fresh proof of the whole director runtime. Without documents:
// "coordinator_lock_invalid:documents_not_embedded".
[[nodiscard]] common::Result<DirectorRuntimeProof> prove_director_runtime(
    const std::filesystem::path& install_root, const std::optional<InstalledDocuments>& documents,
    RuntimeLaunchCache* cache);

// The proof kept for `install_root`, re-verified on every call; a kept proof whose files
// changed is logged ("director_runtime_proved_again_after:<detail>") and proved anew.
[[nodiscard]] common::Result<SharedDirectorProof> proved_director_runtime(
    const std::filesystem::path& install_root, const std::optional<InstalledDocuments>& documents);
[[nodiscard]] common::Result<SharedDirectorProof> proved_director_runtime(const std::filesystem::path& install_root);

// The warm-up's look-up in the same list: a kept proof is answered without a check; a missing
// one is made with the launch cache in `cache_folder`. A failure registers nothing.
[[nodiscard]] common::Result<SharedDirectorProof> director_runtime_proof_for_root(
    const std::filesystem::path& install_root, const std::filesystem::path& cache_folder,
    const std::optional<InstalledDocuments>& documents);
[[nodiscard]] common::Result<SharedDirectorProof> director_runtime_proof_for_root(
    const std::filesystem::path& install_root, const std::filesystem::path& cache_folder);

// Every held file still verifies, in list order; the first failure's error.
[[nodiscard]] common::Result<void> executable_identity_held(const DirectorRuntimeProof& proof);

// The form of `path` for a child's command line; "pinned_windows_process_argument_path_invalid"
// for an empty, relative or NUL-holding path.
[[nodiscard]] common::Result<std::string> process_argument_path(std::string_view path);

}  // namespace quillory::runtime
