#pragma once
// The JSON view of one stored chat message for the interface, in two forms with the same
// content: the text form written straight into a JSON text (members in their fixed order) and
// the value form, an object value whose keys are held in ascending byte order and whose bytes
// feed the digest of a chat's durable state. Neither fails on a row as read: invalid UTF-8
// from the database is replaced, and the escaping is the pinned one of common/json.h.

#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "local_state/messages.h"

namespace quillory::turn_records {

// One attachment: {"kind","displayName","byteLength"[,"sha256"]}.
void write_message_attachment_json(std::string& out, const local_state::MessageAttachment& attachment);
[[nodiscard]] nlohmann::json message_attachment_to_json_value(const local_state::MessageAttachment& attachment);

// {"startedAt","settledAt"[,"ranOn"][,"effort"][,"ask":true]}.
void write_message_turn_json(std::string& out, const local_state::MessageTurn& turn);
[[nodiscard]] nlohmann::json message_turn_to_json_value(const local_state::MessageTurn& turn);

// {"id","chatId","role","content","createdAt","revision"} then, only when present and
// non-empty, "attachments", "assetReferences", "turn", "note", "tip".
void write_message_row_json(std::string& out, const local_state::MessageRow& row);
[[nodiscard]] nlohmann::json message_row_to_json_value(const local_state::MessageRow& row);

// "[" rows "," ... "]"; and the value form's array in list order.
void write_message_rows_json(std::string& out, std::span<const local_state::MessageRow> rows);
[[nodiscard]] nlohmann::json message_rows_to_json_value(std::span<const local_state::MessageRow> rows);

}  // namespace quillory::turn_records
