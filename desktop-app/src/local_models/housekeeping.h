#pragma once
// The local model runtime's housekeeping: what looks after the runtime's
// state every 5 seconds.

#include <chrono>
#include <filesystem>
#include <optional>

namespace quillory::local_models {

inline constexpr std::chrono::seconds kHousekeepingInterval{5};

struct LocalModelFolders {
  std::filesystem::path install_resources;
  std::filesystem::path support_folder;
};

// The first call keeps both folders; later calls change nothing. The housekeeping itself is not
// built yet, so no thread is started: "local_model_housekeeping_not_built".
void start_local_model_housekeeping(const std::filesystem::path& install_resources,
                                    const std::filesystem::path& support_folder);

std::optional<LocalModelFolders> local_model_runtime_folders();

// One pass over the local model runtime's state. No model server is run by this build, so
// there is nothing to look after.
void local_model_housekeeping_tick();

}  // namespace quillory::local_models
