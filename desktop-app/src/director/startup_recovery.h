#pragma once
// Director work of the program's start: settling the director operations a crash left running,
// and recovering the director history.

#include <filesystem>

#include "common/result.h"

namespace quillory::director {

// Ends every director operation that an earlier run left pending or cancelling (nothing of that
// run can still work on them). Errors are the database's texts.
[[nodiscard]] common::Result<void> reconcile_operation_process_journal(const std::filesystem::path& db_path,
                                                                       const std::filesystem::path& support_folder,
                                                                       const std::filesystem::path& install_resources);

inline constexpr std::string_view kStartupRecoveryFileName = "startup-recovery-v1.json";

// Runs the start-up recovery of the director history recorded in `startup-recovery-v1.json`.
// Without the file there is nothing to recover; a record that cannot be read is
// "local_director_history_startup_recovery_failed:<detail>".
[[nodiscard]] common::Result<void> recover_director_history(const std::filesystem::path& db_path,
                                                            const std::filesystem::path& support_folder);


}  // namespace quillory::director
