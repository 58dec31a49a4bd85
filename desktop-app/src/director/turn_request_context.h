#pragma once
// Context a turn gathers for its coordinator request from outside the message itself: the
// chat's earlier conversation as one text, the launch value the interface sent, the project
// paths others hold locked, the retry loop's attempt note (turn_side_tables.h); and, after the
// answer, whether the reply shows as one message or several. Nothing here writes to disk.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "local_state/connection.h"
#include "local_state/messages.h"

namespace quillory::director {

inline constexpr std::size_t kEarlierMessageMaxBytes = 4000;
inline constexpr std::size_t kEarlierConversationBudget = 24000;
inline constexpr std::size_t kHeldElsewhereMax = 40;
inline constexpr std::string_view kStageActionPrefix = "QUILLORY_STAGE_ACTION:";

// The earlier "Creator"/"Quillory" exchange of the chat, newest kept within the budget, with a
// note of how many older messages were left out; none without an earlier reply. The message
// this turn answers (the last kept one, when it is the same user text) is not repeated.
[[nodiscard]] std::optional<std::string> build_earlier_conversation(std::string_view current_message,
                                                                    std::vector<local_state::MessageRow> messages);

// A copy of the launch value stored for the operation; none without one.
[[nodiscard]] std::optional<nlohmann::json> read_operation_launch_context(std::string_view operation_id);

// A path of the turn's project that another holder has locked.
struct HeldElsewhereEntry {
  std::string path;         // as recorded with the lock
  std::string holder;       // the holder's description
  std::string holder_chat;  // empty for holders that are not chats
  friend bool operator==(const HeldElsewhereEntry&, const HeldElsewhereEntry&) = default;
};

// The first 40, in the table's key order, of the locks on the project (its lock namespace
// compared exactly with `project_key`) held by anyone but the turn's own chat. Holders whose
// process has ended are dropped from the table first.
[[nodiscard]] std::vector<HeldElsewhereEntry> list_locks_held_elsewhere(std::string project_key,
                                                                        std::string_view own_chat_id);

// "<path> (<holder>, chat <title>)" when the holder's chat has a title that is not blank,
// else "<path> (<holder>)"; a chat that cannot be read counts as none.
[[nodiscard]] std::vector<std::string> held_elsewhere_texts(local_state::LocalStateConnection& connection,
                                                            const std::vector<HeldElsewhereEntry>& entries);

// The reply as its segments (stage-action lines taken out, empty ones dropped) when there are
// at least two and they join with "\n" into exactly the final text; else the final text alone.
[[nodiscard]] std::vector<std::string> split_reply_parts(const std::vector<std::string>& segments,
                                                         const std::string& final_text);

// Drops every line that begins "QUILLORY_STAGE_ACTION:" and trims white space at both ends.
[[nodiscard]] std::string strip_stage_action_lines(std::string_view text);

}  // namespace quillory::director
