#pragma once
// Chat notices about a turn beyond its reply: the provider retry notice shown while a turn is
// tried again, and the notices that tell the user the turn could not continue, or keep, the
// chat's conversation with the outside agent.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "director/turn_preparation.h"

namespace quillory::director {

// "QUILLORY_ACTION:" and the compact retry record for the status word ("running" or "done").
[[nodiscard]] std::string provider_retry_notice(std::string_view status);

struct ThreadContinuityFacts {
  std::optional<std::string> engine;
  std::optional<std::string> thread_start;
  std::optional<std::string> resume_code;
  std::optional<std::string> save_code;
  bool chat_has_assistant_messages = false;
  bool seeded_from_messages = false;
};

// Records the product events of a failed resume or save first, then posts each notice as a
// "system" message, one at a time under the turn control lock, refused once the turn is
// stopped. Every notice not posted is written to standard error as
// "director_thread_continuity_not_recorded:<error>"; nothing here fails the turn.
void post_thread_continuity_notices(const std::filesystem::path& state_database, std::string_view chat_id,
                                    const SharedOperationControl& control, const ThreadContinuityFacts& facts);

}  // namespace quillory::director
