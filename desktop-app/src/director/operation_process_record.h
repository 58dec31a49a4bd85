#pragma once
// The operation process journal entry of a turn: written once, right after the coordinator
// child is registered, so start-up recovery can find and end what a crashed program left
// behind; then the child's stop hook goes on the live operation.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "director/operation_registry.h"

namespace quillory::director {

// "local_director_cancelled" when the live operation's cancel flag is set (read without its
// lock).
[[nodiscard]] common::Result<void> ensure_operation_not_cancelled(const DirectorOperationHandle& handle);

// The final path of an existing file (not a folder), links resolved;
// "operation_process_executable_invalid" otherwise.
[[nodiscard]] common::Result<std::string> canonical_operation_executable(const std::filesystem::path& path);

// Checks the operation is still wanted (flag, then its pending row), reads the child's start
// identity (retried for 2 s), writes the signed generation-0 journal naming the child, its
// executable and the job root, and adds a stop hook that reclaims the child. A cancel that
// came meanwhile is reported as "local_director_cancelled" (the journal stays). Errors: the
// database's, "local_director_cancelled", "operation_process_job_root_invalid",
// "operation_process_executable_invalid", the identity read's, and the journal writer's.
[[nodiscard]] common::Result<void> record_operation_process(const std::filesystem::path& db_path,
                                                            const std::filesystem::path& support_folder,
                                                            const DirectorOperationHandle& handle,
                                                            std::string_view chat_id, std::uint32_t process_id,
                                                            const std::filesystem::path& executable_path,
                                                            const std::filesystem::path& job_root);

}  // namespace quillory::director
