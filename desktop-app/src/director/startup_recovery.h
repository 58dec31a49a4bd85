#pragma once
// Director work of the program's start: recovering the director history.

#include <filesystem>

#include "common/result.h"

namespace quillory::director {

inline constexpr std::string_view kStartupRecoveryFileName = "startup-recovery-v1.json";

// Runs the start-up recovery of the director history recorded in `startup-recovery-v1.json`.
// Without the file there is nothing to recover; a record that cannot be read is
// "local_director_history_startup_recovery_failed:<detail>".
[[nodiscard]] common::Result<void> recover_director_history(const std::filesystem::path& db_path,
                                                            const std::filesystem::path& support_folder);


}  // namespace quillory::director
