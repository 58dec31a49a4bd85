#include "local_state/messages.h"

#include "common/text.h"
#include "common/time_text.h"
#include "local_state/chats.h"
#include "local_state/detail/query.h"
#include "local_state/director_operations.h"
#include "local_state/ids.h"
#include "local_state/turn_records.h"
#include "platform/clock.h"

namespace quillory::local_state {

namespace {

constexpr std::string_view kMessageColumns = "id,chat_id,role,content,created_at,revision";

bool is_ascii_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The trimmed text when it is 1 to 200,000 bytes, else "message_content_invalid".
common::Result<std::string> checked_content(std::string_view text) {
  const std::string_view trimmed = common::trim_unicode_white_space(text);
  if (trimmed.empty() || trimmed.size() > kMessageContentMaxBytes) {
    return common::fail("message_content_invalid");
  }
  return std::string(trimmed);
}

// Every text checked as by checked_content; the first refusal stands for all.
common::Result<std::vector<std::string>> checked_contents(const std::vector<std::string>& contents) {
  std::vector<std::string> texts;
  texts.reserve(contents.size());
  for (const std::string& content : contents) {
    auto text = checked_content(content);
    if (!text) return std::unexpected(std::move(text.error()));
    texts.push_back(std::move(*text));
  }
  return texts;
}

MessageRow read_message_row(const Statement& row) {
  MessageRow message;
  message.id = row.column_text(0);
  message.chat_id = row.column_text(1);
  message.role = row.column_text(2);
  message.content = row.column_text(3);
  message.created_at = row.column_text(4);
  message.revision = row.column_int64(5);
  return message;
}

common::Result<std::vector<MessageRow>> read_message_rows(CachedStatement& statement) {
  std::vector<MessageRow> rows;
  while (true) {
    auto row = statement->step();
    if (!row) return std::unexpected(map_local_database_error(row.error()));
    if (!*row) return rows;
    rows.push_back(read_message_row(*statement));
  }
}

common::Result<void> update_message_content(LocalStateConnection& connection, std::string_view sql,
                                            std::string_view chat_id, std::string_view message_id,
                                            std::string_view content) {
  auto text = checked_content(content);
  if (!text) return std::unexpected(std::move(text.error()));
  auto changed = detail::execute(connection, sql, *text, message_id, chat_id);
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (*changed != 1) return common::fail("message_not_found");
  return {};
}

std::string time_text_plus_ms(std::chrono::system_clock::time_point base, std::int64_t ms) {
  return common::format_utc_time(base + std::chrono::milliseconds(ms));
}

}  // namespace

nlohmann::ordered_json message_row_to_json(const MessageRow& row) {
  nlohmann::ordered_json json;
  json["id"] = row.id;
  json["chatId"] = row.chat_id;
  json["role"] = row.role;
  json["content"] = row.content;
  json["createdAt"] = row.created_at;
  json["revision"] = row.revision;
  if (row.attachments) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const MessageAttachment& attachment : *row.attachments) {
      nlohmann::ordered_json item;
      item["kind"] = attachment.kind;
      item["displayName"] = attachment.display_name;
      item["byteLength"] = attachment.byte_length;
      if (attachment.sha256) item["sha256"] = *attachment.sha256;
      list.push_back(std::move(item));
    }
    json["attachments"] = std::move(list);
  }
  if (row.asset_references) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const MessageAssetReference& reference : *row.asset_references) {
      nlohmann::ordered_json item;
      item["referenceId"] = reference.reference_id;
      item["sha256"] = reference.sha256;
      item["displayName"] = reference.display_name;
      item["projectPath"] = reference.project_path;
      item["alreadyPresent"] = reference.already_present;
      list.push_back(std::move(item));
    }
    json["assetReferences"] = std::move(list);
  }
  if (row.turn) {
    nlohmann::ordered_json turn;
    turn["startedAt"] = row.turn->started_at;
    turn["settledAt"] = row.turn->settled_at;
    if (row.turn->ran_on) turn["ranOn"] = *row.turn->ran_on;
    if (row.turn->effort) turn["effort"] = *row.turn->effort;
    if (row.turn->ask) turn["ask"] = true;
    json["turn"] = std::move(turn);
  }
  if (row.note) json["note"] = nlohmann::ordered_json::parse(row.note->dump());
  if (row.tip) json["tip"] = nlohmann::ordered_json::parse(row.tip->dump());
  return json;
}

nlohmann::ordered_json chat_turn_failure_to_json(const ChatTurnFailure& failure) {
  nlohmann::ordered_json json;
  json["chatId"] = failure.chat_id;
  json["operationId"] = failure.operation_id;
  json["code"] = failure.code;
  json["text"] = failure.text;
  json["failedAt"] = failure.failed_at;
  return json;
}

std::vector<MessageRow> build_turn_message_rows(const std::vector<std::string>& texts,
                                                std::int64_t offset_ms, std::string_view chat_id,
                                                std::string_view role,
                                                std::chrono::system_clock::time_point base_time,
                                                const std::vector<StagedAttachment>& attachments) {
  std::optional<std::vector<MessageAttachment>> summaries;
  if (!attachments.empty()) {
    summaries.emplace();
    for (const StagedAttachment& attachment : attachments) {
      summaries->push_back(MessageAttachment{attachment.is_text ? "text" : "image",
                                             attachment.display_name, attachment.byte_length,
                                             attachment.sha256});
    }
  }
  std::vector<MessageRow> rows;
  rows.reserve(texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k) {
    MessageRow row;
    row.id = new_message_id();
    row.chat_id = std::string(chat_id);
    row.role = std::string(role);
    row.content = texts[k];
    // One millisecond apart keeps a batch in order under "ORDER BY created_at, id".
    row.created_at = time_text_plus_ms(base_time, offset_ms + static_cast<std::int64_t>(k));
    row.attachments = summaries;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<MessageRow> build_message_rows(std::string_view chat_id, std::string_view role,
                                           const std::vector<std::string>& texts,
                                           std::chrono::system_clock::time_point base_time,
                                           const std::vector<StagedAttachment>& attachments) {
  return build_turn_message_rows(texts, 0, chat_id, role, base_time, attachments);
}

common::Result<void> insert_message_attachments(LocalStateConnection& connection,
                                                std::string_view message_id,
                                                const std::vector<StagedAttachment>& attachments) {
  std::int64_t ordinal = 0;
  for (const StagedAttachment& attachment : attachments) {
    const bool name_ok = !common::trim_unicode_white_space(attachment.display_name).empty() &&
                         attachment.display_name.size() <= 64;
    bool digest_ok = attachment.sha256.size() == 64;
    for (char c : attachment.sha256) digest_ok = digest_ok && is_ascii_hex(c);
    if (!name_ok || !digest_ok) return common::fail("director_attachment_staging_failed");
    auto inserted = detail::execute(
        connection,
        "INSERT INTO message_attachments (message_id,ordinal,kind,display_name,sha256,byte_length) "
        "VALUES (?1,?2,?3,?4,?5,?6)",
        message_id, ordinal, attachment.is_text ? "text" : "image", attachment.display_name,
        attachment.sha256, static_cast<std::int64_t>(attachment.byte_length));
    if (!inserted) return std::unexpected(std::move(inserted.error()));
    ++ordinal;
  }
  return {};
}

common::Result<std::vector<MessageRow>> attach_message_details(LocalStateConnection& connection,
                                                               std::string_view chat_id,
                                                               std::vector<MessageRow> rows) {
  if (rows.empty()) return rows;
  std::map<std::string, std::size_t, std::less<>> index;
  for (std::size_t i = 0; i < rows.size(); ++i) index.emplace(rows[i].id, i);

  // Runs `sql` for the chat and hands each row whose first column names one of `rows` to
  // `attach` with that message; rows of other messages are passed over.
  auto for_each_detail = [&](std::string_view sql, auto attach) -> common::Result<void> {
    auto statement = detail::prepare_bound(connection, sql, chat_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    while (true) {
      auto row = (*statement)->step();
      if (!row) return std::unexpected(map_local_database_error(row.error()));
      if (!*row) return {};
      auto it = index.find((*statement)->column_text_view(0));
      if (it == index.end()) continue;
      attach(**statement, rows[it->second]);
    }
  };

  auto attachments = for_each_detail(
      "SELECT a.message_id,a.kind,a.display_name,a.byte_length,a.sha256 FROM message_attachments a "
      "JOIN messages m ON m.id=a.message_id WHERE m.chat_id=?1 ORDER BY a.message_id,a.ordinal",
      [](const Statement& row, MessageRow& message) {
        const std::int64_t length = row.column_int64(3);
        auto& group = message.attachments;
        if (!group) group.emplace();
        group->push_back(MessageAttachment{row.column_text(1), row.column_text(2),
                                           static_cast<std::uint64_t>(length < 0 ? 0 : length),
                                           row.column_optional_text(4)});
      });
  if (!attachments) return std::unexpected(std::move(attachments.error()));
  auto turns = for_each_detail(
      "SELECT terminal_message_id,created_at,settled_at,ran_on,ran_effort,note,tip,turn_kind "
      "FROM director_operations WHERE chat_id=?1 AND state='completed' "
      "AND terminal_message_id IS NOT NULL AND settled_at IS NOT NULL",
      [](const Statement& row, MessageRow& message) {
        message.turn = MessageTurn{row.column_text(1), row.column_text(2), row.column_optional_text(3),
                                   row.column_optional_text(4), row.column_text_view(7) == "ask"};
        message.note.reset();
        message.tip.reset();
        if (!row.is_null(5)) message.note = read_turn_note(row.column_text_view(5));
        if (!row.is_null(6)) message.tip = read_turn_tip(row.column_text_view(6));
      });
  if (!turns) return std::unexpected(std::move(turns.error()));
  auto references = for_each_detail(
      "SELECT r.message_id,r.reference_id,r.sha256,r.display_name,r.project_path,r.already_present "
      "FROM message_asset_references r JOIN messages m ON m.id=r.message_id WHERE m.chat_id=?1 "
      "ORDER BY r.message_id,r.ordinal",
      [](const Statement& row, MessageRow& message) {
        auto& group = message.asset_references;
        if (!group) group.emplace();
        group->push_back(MessageAssetReference{row.column_text(1), row.column_text(2), row.column_text(3),
                                               row.column_text(4), row.column_int64(5) == 1});
      });
  if (!references) return std::unexpected(std::move(references.error()));
  return rows;
}

common::Result<std::vector<MessageRow>> insert_chat_messages(LocalStateConnection& connection,
                                                             std::string_view chat_id,
                                                             std::string_view role,
                                                             const std::vector<std::string>& contents,
                                                             const std::vector<StagedAttachment>& attachments) {
  if (role == "user") {
    if (!attachments.empty()) {
      if (contents.size() != 1) return common::fail("message_role_invalid");
      if (attachments.size() > kMaxMessageAttachments) return common::fail("director_attachment_too_many");
    }
  } else if (role == "assistant" || role == "system") {
    if (!attachments.empty()) return common::fail("message_role_invalid");
  } else {
    return common::fail("message_role_invalid");
  }
  if (contents.empty()) return common::fail("message_content_invalid");
  auto texts = checked_contents(contents);
  if (!texts) return std::unexpected(std::move(texts.error()));
  auto chat = get_chat(connection, chat_id);
  if (!chat) return std::unexpected(std::move(chat.error()));
  if (!*chat) return common::fail("chat_not_found");

  std::vector<MessageRow> rows =
      build_message_rows(chat_id, role, *texts, platform::clock().wall_now(), attachments);

  auto transaction = db_result(connection.begin_transaction());
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  for (const MessageRow& row : rows) {
    auto inserted = detail::execute(
        connection, "INSERT INTO messages (id,chat_id,role,content,created_at) VALUES (?1,?2,?3,?4,?5)",
        row.id, row.chat_id, row.role, row.content, row.created_at);
    if (!inserted) return std::unexpected(std::move(inserted.error()));
    if (auto attached = insert_message_attachments(connection, row.id, attachments); !attached) {
      return std::unexpected(std::move(attached.error()));
    }
  }
  auto touched = detail::execute(connection, "UPDATE chats SET updated_at=?1 WHERE id=?2",
                                 rows.back().created_at, chat_id);
  if (!touched) return std::unexpected(std::move(touched.error()));
  if (auto committed = db_result(transaction->commit()); !committed) {
    return std::unexpected(std::move(committed.error()));
  }
  return rows;
}

common::Result<MessageRow> insert_chat_message(LocalStateConnection& connection, std::string_view chat_id,
                                               std::string_view role, std::string_view content,
                                               const std::vector<StagedAttachment>& attachments) {
  auto rows = insert_chat_messages(connection, chat_id, role, {std::string(content)}, attachments);
  if (!rows) return std::unexpected(std::move(rows.error()));
  return std::move(rows->front());
}

common::Result<void> update_system_message_content(LocalStateConnection& connection,
                                                   std::string_view chat_id, std::string_view message_id,
                                                   std::string_view content) {
  return update_message_content(
      connection,
      "UPDATE messages SET content=?1, revision=revision+1 WHERE id=?2 AND chat_id=?3 AND role='system'",
      chat_id, message_id, content);
}

common::Result<void> update_assistant_message_content(LocalStateConnection& connection,
                                                      std::string_view chat_id,
                                                      std::string_view message_id,
                                                      std::string_view content) {
  return update_message_content(
      connection,
      "UPDATE messages SET content=?1, revision=revision+1 WHERE id=?2 AND chat_id=?3 AND role='assistant'",
      chat_id, message_id, content);
}

common::Result<bool> settle_director_turn_reply(LocalStateConnection& connection,
                                                std::string_view chat_id, std::string_view operation_id,
                                                const std::vector<std::string>& final_texts,
                                                const std::vector<std::string>& streamed_message_ids,
                                                const std::optional<std::string>& note,
                                                const std::optional<std::string>& tip) {
  if (final_texts.empty()) return common::fail("message_content_invalid");
  auto checked = checked_contents(final_texts);
  if (!checked) return std::unexpected(std::move(checked.error()));
  const std::vector<std::string>& texts = *checked;

  // Read-then-write: the write lock is taken first, so a concurrent cancel waits for this
  // settlement (or this one for it) instead of failing when the transaction upgrades.
  auto transaction = db_result(connection.begin_immediate_transaction());
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  auto head = director_operation_head(connection, operation_id);
  if (!head) return std::unexpected(map_local_database_error(head.error()));
  if (!*head) return common::fail("director_operation_missing");
  if ((*head)->chat_id != chat_id) return common::fail("director_operation_chat_mismatch");
  auto state = parse_director_operation_state((*head)->state);
  if (!state) return std::unexpected(std::move(state.error()));
  if (*state != DirectorOperationState::pending) {
    if (auto committed = db_result(transaction->commit()); !committed) {
      return std::unexpected(std::move(committed.error()));
    }
    return *state == DirectorOperationState::completed;
  }

  const auto now = platform::clock().wall_now();
  const std::string settled_at = common::format_utc_time(now);
  std::string terminal_id;
  for (std::size_t j = 0; j < texts.size(); ++j) {
    if (j < streamed_message_ids.size()) {
      auto updated = detail::execute(connection,
                                     "UPDATE messages SET content=?1, revision=revision+1 "
                                     "WHERE id=?2 AND chat_id=?3 AND role='assistant'",
                                     texts[j], streamed_message_ids[j], chat_id);
      if (!updated) return std::unexpected(std::move(updated.error()));
      if (*updated != 1) return common::fail("director_operation_streamed_message_missing");
      terminal_id = streamed_message_ids[j];
    } else {
      terminal_id = new_message_id();
      auto inserted = detail::execute(
          connection,
          "INSERT INTO messages (id,chat_id,role,content,created_at) VALUES (?1,?2,'assistant',?3,?4)",
          terminal_id, chat_id, texts[j], time_text_plus_ms(now, static_cast<std::int64_t>(j)));
      if (!inserted) return std::unexpected(std::move(inserted.error()));
    }
  }
  for (std::size_t k = texts.size(); k < streamed_message_ids.size(); ++k) {
    auto removed = detail::execute(
        connection, "DELETE FROM messages WHERE id=?1 AND chat_id=?2 AND role='assistant'",
        streamed_message_ids[k], chat_id);
    if (!removed) return std::unexpected(std::move(removed.error()));
  }
  auto completed = detail::execute(
      connection,
      "UPDATE director_operations SET state='completed',terminal_message_id=?1,settled_at=?2,note=?5,tip=?6 "
      "WHERE operation_id=?3 AND chat_id=?4 AND state='pending'",
      terminal_id, settled_at, operation_id, chat_id, note, tip);
  if (!completed) return std::unexpected(std::move(completed.error()));
  if (*completed != 1) return common::fail("director_operation_settlement_race");
  auto touched =
      detail::execute(connection, "UPDATE chats SET updated_at=?1 WHERE id=?2", settled_at, chat_id);
  if (!touched) return std::unexpected(std::move(touched.error()));
  if (auto committed = db_result(transaction->commit()); !committed) {
    return std::unexpected(std::move(committed.error()));
  }
  return true;
}

common::Result<std::vector<MessageRow>> list_chat_messages(LocalStateConnection& connection,
                                                           std::string_view chat_id) {
  std::vector<MessageRow> rows;
  {
    auto statement = detail::prepare_bound(
        connection,
        "SELECT " + std::string(kMessageColumns) + " FROM messages WHERE chat_id=?1 ORDER BY created_at, id",
        chat_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto read = read_message_rows(*statement);
    if (!read) return read;
    rows = std::move(*read);
  }
  return attach_message_details(connection, chat_id, std::move(rows));
}

common::Result<std::vector<MessageRow>> list_chat_messages_after(
    LocalStateConnection& connection, std::string_view chat_id,
    std::optional<std::string_view> anchor_message_id,
    const std::map<std::string, std::int64_t>& known_revisions) {
  std::string cursor_time;
  std::string cursor_id;
  if (anchor_message_id) {
    auto statement = detail::prepare_bound(
        connection, "SELECT created_at,id FROM messages WHERE id=?1 AND chat_id=?2", *anchor_message_id,
        chat_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto row = (*statement)->step();
    if (!row) return std::unexpected(map_local_database_error(row.error()));
    if (*row) {
      cursor_time = (*statement)->column_text(0);
      cursor_id = (*statement)->column_text(1);
    }
  }
  std::vector<MessageRow> kept;
  {
    auto statement = detail::prepare_bound(
        connection,
        "SELECT " + std::string(kMessageColumns) +
            " FROM messages WHERE chat_id=?1 AND (created_at > ?2 OR (created_at = ?2 AND id > ?3)) "
            "ORDER BY created_at, id",
        chat_id, cursor_time, cursor_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto read = read_message_rows(*statement);
    if (!read) return read;
    for (MessageRow& row : *read) {
      auto known = known_revisions.find(row.id);
      if (known != known_revisions.end() && known->second == row.revision) continue;
      kept.push_back(std::move(row));
    }
  }
  return attach_message_details(connection, chat_id, std::move(kept));
}

common::Result<std::vector<std::pair<std::string, std::string>>> list_recent_chat_messages(
    LocalStateConnection& connection, std::string_view chat_id, std::int64_t limit) {
  auto statement = detail::prepare_bound(
      connection,
      "SELECT role,content FROM messages WHERE chat_id=?1 ORDER BY created_at DESC, id DESC LIMIT ?2",
      chat_id, limit);
  if (!statement) return std::unexpected(std::move(statement.error()));
  std::vector<std::pair<std::string, std::string>> messages;
  while (true) {
    auto row = (*statement)->step();
    if (!row) return std::unexpected(map_local_database_error(row.error()));
    if (!*row) return messages;
    messages.emplace_back((*statement)->column_text(0), (*statement)->column_text(1));
  }
}

common::Result<std::map<std::string, std::string>> latest_user_message_times(
    LocalStateConnection& connection) {
  auto statement = detail::prepare_bound(
      connection, "SELECT chat_id, MAX(created_at) FROM messages WHERE role='user' GROUP BY chat_id");
  if (!statement) return std::unexpected(std::move(statement.error()));
  std::map<std::string, std::string> times;
  while (true) {
    auto row = (*statement)->step();
    if (!row) return std::unexpected(map_local_database_error(row.error()));
    if (!*row) return times;
    times.emplace((*statement)->column_text(0), (*statement)->column_text(1));
  }
}

SqlResult<std::optional<std::string>> message_role_in_chat(LocalStateConnection& connection,
                                                           std::string_view message_id,
                                                           std::string_view chat_id) {
  return detail::query_text_raw(connection, "SELECT role FROM messages WHERE id=?1 AND chat_id=?2",
                                message_id, chat_id);
}

}  // namespace quillory::local_state
