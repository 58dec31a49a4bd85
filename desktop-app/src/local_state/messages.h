#pragma once
// Chat messages with their attachments, asset references and the facts of the turn they ended:
// the writer every subsystem posts through, content revisions, the settlement of a turn's
// reply and the readers of a chat's messages.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "local_state/connection.h"

namespace quillory::local_state {

inline constexpr std::size_t kMessageContentMaxBytes = 200'000;
inline constexpr std::size_t kMaxMessageAttachments = 8;

// A file the user attached, already staged by the director commands.
struct StagedAttachment {
  std::string staged_path;
  std::string display_name;
  std::string sha256;
  std::uint64_t byte_length = 0;
  bool is_text = false;  // a text file; otherwise an image
};

struct MessageAttachment {
  std::string kind;  // "image" or "text"
  std::string display_name;
  std::uint64_t byte_length = 0;
  std::optional<std::string> sha256;
  friend bool operator==(const MessageAttachment&, const MessageAttachment&) = default;
};

struct MessageAssetReference {
  std::string reference_id;  // "asset_" + sha256
  std::string sha256;        // 64 lower-case hexadecimal digits
  std::string display_name;
  std::string project_path;  // "res://..."
  bool already_present = false;
  friend bool operator==(const MessageAssetReference&, const MessageAssetReference&) = default;
};

// The facts of the completed director turn that a message ended.
struct MessageTurn {
  std::string started_at;
  std::string settled_at;
  std::optional<std::string> ran_on;
  std::optional<std::string> effort;
  bool ask = false;
  friend bool operator==(const MessageTurn&, const MessageTurn&) = default;
};

struct MessageRow {
  std::string id;
  std::string chat_id;
  std::string role;  // "user", "assistant" or "system"
  std::string content;
  std::string created_at;
  std::int64_t revision = 0;
  std::optional<std::vector<MessageAttachment>> attachments;
  std::optional<std::vector<MessageAssetReference>> asset_references;
  std::optional<MessageTurn> turn;
  std::optional<nlohmann::json> note;
  std::optional<nlohmann::json> tip;
  friend bool operator==(const MessageRow&, const MessageRow&) = default;
};

// The interface form: "id", "chatId", "role", "content", "createdAt", "revision" and, only when
// present, "attachments", "assetReferences", "turn", "note", "tip".
[[nodiscard]] nlohmann::ordered_json message_row_to_json(const MessageRow& row);

// A chat whose latest message turn failed, as the interface receives it.
struct ChatTurnFailure {
  std::string chat_id;
  std::string operation_id;
  std::string code;
  std::string text;       // the turn's user message, "" when it is gone
  std::string failed_at;  // the operation's settled_at, "" when not set
  friend bool operator==(const ChatTurnFailure&, const ChatTurnFailure&) = default;
};
[[nodiscard]] nlohmann::ordered_json chat_turn_failure_to_json(const ChatTurnFailure& failure);

// New rows for a turn's texts: "msg_" ids, created_at = base + offset + position milliseconds,
// the attachments' summaries on every row when there are any, revision 0.
[[nodiscard]] std::vector<MessageRow> build_turn_message_rows(
    const std::vector<std::string>& texts, std::int64_t offset_ms, std::string_view chat_id,
    std::string_view role, std::chrono::system_clock::time_point base_time,
    const std::vector<StagedAttachment>& attachments);
// The same with no offset.
[[nodiscard]] std::vector<MessageRow> build_message_rows(std::string_view chat_id, std::string_view role,
                                                         const std::vector<std::string>& texts,
                                                         std::chrono::system_clock::time_point base_time,
                                                         const std::vector<StagedAttachment>& attachments);

// Inside the caller's transaction: one row per attachment, ordinals from 0. A blank or
// over-64-byte display name or a SHA-256 that is not 64 hex digits gives
// "director_attachment_staging_failed".
[[nodiscard]] common::Result<void> insert_message_attachments(LocalStateConnection& connection,
                                                              std::string_view message_id,
                                                              const std::vector<StagedAttachment>& attachments);

// Fills the attachments, completed-turn facts (with note and tip) and asset references of a
// chat's rows.
[[nodiscard]] common::Result<std::vector<MessageRow>> attach_message_details(
    LocalStateConnection& connection, std::string_view chat_id, std::vector<MessageRow> rows);

// Adds one or more messages of one role to a chat in one transaction and touches the chat's
// updated_at. Attachments only on a single user message, at most 8.
[[nodiscard]] common::Result<std::vector<MessageRow>> insert_chat_messages(
    LocalStateConnection& connection, std::string_view chat_id, std::string_view role,
    const std::vector<std::string>& contents, const std::vector<StagedAttachment>& attachments);
// The one way other subsystems post a single message into a chat.
[[nodiscard]] common::Result<MessageRow> insert_chat_message(LocalStateConnection& connection,
                                                             std::string_view chat_id,
                                                             std::string_view role,
                                                             std::string_view content,
                                                             const std::vector<StagedAttachment>& attachments = {});

// Replace the text of one system (or assistant) message of the chat and count a revision;
// "message_not_found" when no such message of that role exists.
[[nodiscard]] common::Result<void> update_system_message_content(LocalStateConnection& connection,
                                                                 std::string_view chat_id,
                                                                 std::string_view message_id,
                                                                 std::string_view content);
[[nodiscard]] common::Result<void> update_assistant_message_content(LocalStateConnection& connection,
                                                                    std::string_view chat_id,
                                                                    std::string_view message_id,
                                                                    std::string_view content);

// Records a message turn's final reply and completes its pending operation in one write
// transaction: true when settled (or already completed), false when the turn was stopped.
[[nodiscard]] common::Result<bool> settle_director_turn_reply(
    LocalStateConnection& connection, std::string_view chat_id, std::string_view operation_id,
    const std::vector<std::string>& final_texts, const std::vector<std::string>& streamed_message_ids,
    const std::optional<std::string>& note, const std::optional<std::string>& tip);

// The chat's messages oldest first (ties by id), with details; an unknown chat gives none.
[[nodiscard]] common::Result<std::vector<MessageRow>> list_chat_messages(LocalStateConnection& connection,
                                                                         std::string_view chat_id);
// The messages strictly after the anchor (the whole chat when the anchor is absent or not in
// the chat), without those the interface already holds at the same revision.
[[nodiscard]] common::Result<std::vector<MessageRow>> list_chat_messages_after(
    LocalStateConnection& connection, std::string_view chat_id,
    std::optional<std::string_view> anchor_message_id,
    const std::map<std::string, std::int64_t>& known_revisions);
// (role, content) of the newest `limit` messages, newest first.
[[nodiscard]] common::Result<std::vector<std::pair<std::string, std::string>>> list_recent_chat_messages(
    LocalStateConnection& connection, std::string_view chat_id, std::int64_t limit);
// Chat id to the time of its latest user message.
[[nodiscard]] common::Result<std::map<std::string, std::string>> latest_user_message_times(
    LocalStateConnection& connection);

// The role of the message in the chat, none when no such message; SQLite's error is handed on.
[[nodiscard]] SqlResult<std::optional<std::string>> message_role_in_chat(LocalStateConnection& connection,
                                                                         std::string_view message_id,
                                                                         std::string_view chat_id);

}  // namespace quillory::local_state
