#pragma once
// The director runtime installed with the program (the Node runtime and the coordinator's
// entry script), proved and held open before anything starts it, once per install root and
// process; and the plain path form that child command lines take.
//
// Layout beneath an install root (until the install documents describe it file by file):
// "node/bin/node" (an executable file) and "coordinator/coordinator.mjs" (the entry script).

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/file_facts.h"
#include "platform/unique_fd.h"

namespace quillory::runtime {

inline constexpr std::string_view kDirectorNodeRelativePath = "node/bin/node";
inline constexpr std::string_view kCoordinatorEntryRelativePath = "coordinator/coordinator.mjs";

// One installed file held open from its proof on, with the identity it had then.
struct HeldFile {
  std::string label;
  std::string path;
  platform::UniqueFd handle;
  platform::FileFacts facts;
};

struct DirectorRuntimeProof {
  std::string node_path;
  std::string coordinator_path;
  std::vector<HeldFile> held_files;  // the Node runtime, then the coordinator entry
};

// The proof kept for `install_root`, re-checked on every call; a kept proof whose files changed
// is logged ("director_runtime_proved_again_after:<detail>") and proved anew. Errors:
// "pinned_<label>_open_failed:<system text>", "pinned_<label>_not_a_file",
// "pinned_<label>_not_executable", "pinned_<label>_identity_changed:<detail>".
[[nodiscard]] common::Result<std::shared_ptr<const DirectorRuntimeProof>> proved_director_runtime(
    const std::filesystem::path& install_root);

// Checks that every held file still has its proved identity and still sits at its path; the
// first failure is "pinned_<label>_identity_changed:<what>".
[[nodiscard]] common::Result<void> executable_identity_held(const DirectorRuntimeProof& proof);

// The form of `path` for a child's command line; "pinned_windows_process_argument_path_invalid"
// for an empty, relative or NUL-holding path.
[[nodiscard]] common::Result<std::string> process_argument_path(std::string_view path);

}  // namespace quillory::runtime
