#pragma once
// The operation's job root: one owner-only folder per director operation attempt beneath the
// owner-only jobs folder of the support folder, recorded in the operation's process journal
// so start-up recovery finds it again after a crash.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quillory::director {

inline constexpr std::string_view kOperationJobsFolder = "director-operation-jobs-v1";
inline constexpr std::string_view kRejectedJobsFolderPrefix = "director-operation-jobs-rejected-v1-";

// Makes sure the jobs folder is this user's private folder (one that exists but is not is
// moved aside under a fresh rejected name, logged as "director_operation_jobs_root_quarantined:<name>",
// and replaced), then creates the operation's folder exclusively and gives its path.
// "local_director_operation_support_invalid", "local_director_operation_job_root_failed",
// "local_director_operation_job_root_exists" (no detail).
[[nodiscard]] common::Result<std::filesystem::path> prepare_operation_job_root(std::string_view support_folder,
                                                                               std::string_view operation_id);

}  // namespace quillory::director
