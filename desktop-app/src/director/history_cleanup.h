#pragma once
// The director history clean-up: the conversation history marked for clean-up in the state
// database ("director-history-cleanup-pending-v1:" settings keys), and the account's variant,
// which may leave a failure for a later attempt.

#include <filesystem>

#include "common/result.h"

namespace quillory::director {

// Nothing to do when no history is marked for clean-up. Cleaning marked history is not built
// yet: with markers present this refuses with "clean_director_history_not_built" (and says so
// on the error stream) instead of claiming a clean-up it did not do.
[[nodiscard]] common::Result<void> clean_director_history(const std::filesystem::path& state_database,
                                                          const std::filesystem::path& support_folder);

// Runs `clean_director_history`. A failure that can be recorded for a later attempt is written
// as "account_session_history_cleanup_left_for_later:" and succeeds; no failure can be recorded
// that way yet, so every failure is returned.
[[nodiscard]] common::Result<void> clean_account_history_or_defer(const std::filesystem::path& state_database,
                                                                  const std::filesystem::path& support_folder);

}  // namespace quillory::director
