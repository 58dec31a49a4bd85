#pragma once
// The records of the chat commands at the command boundary: what the interface already shows
// of a chat (`app_snapshot`) and the coding agent's refusal written in the chat's agent status.
// Readers and writers come from the field lists (dispatch/command_json.h).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/command_json.h"

namespace quillory::chat {

// Why the coding agent refuses to run for this account.
enum class ClaudeCodeRefusal : std::uint8_t { plan_not_included, region_not_supported, org_not_allowed };

// A message the interface already holds.
struct KnownMessage {
  std::string id;
  std::int64_t revision = 0;
  friend bool operator==(const KnownMessage&, const KnownMessage&) = default;
};

// What the interface already shows of a chat (`app_snapshot`, key `messagesAfter`).
struct MessagesAfter {
  std::optional<std::string> id;
  std::vector<KnownMessage> known;
  friend bool operator==(const MessagesAfter&, const MessagesAfter&) = default;
};

}  // namespace quillory::chat

QUILLORY_ENUM_NAMES(chat, ClaudeCodeRefusal, 3, "plan_not_included", "region_not_supported", "org_not_allowed")

QUILLORY_RECORD(chat, KnownMessage, false)
    field("id", &KnownMessage::id),
    field("revision", &KnownMessage::revision)
QUILLORY_RECORD_END

QUILLORY_RECORD(chat, MessagesAfter, false)
    field("id", &MessagesAfter::id, kOptional),
    field("known", &MessagesAfter::known)
QUILLORY_RECORD_END
