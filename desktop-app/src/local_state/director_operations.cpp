#include "local_state/director_operations.h"

#include <cstdio>
#include <iostream>
#include <set>

#include "common/text.h"
#include "common/time_text.h"
#include "local_state/chats.h"
#include "local_state/detail/query.h"
#include "local_state/ids.h"
#include "local_state/turn_records.h"
#include "platform/clock.h"

namespace quillory::local_state {

namespace {

constexpr std::string_view kInsertPendingOperation =
    "INSERT INTO director_operations (operation_id,chat_id,state,created_at,project_filesystem_identity) "
    "VALUES (?1,?2,'pending',?3,(SELECT folder_filesystem_identity FROM chats WHERE id=?2))";

common::ErrorText project_busy(std::string_view chat_id) {
  return common::ErrorText("director_operation_project_busy;chat=" + std::string(chat_id));
}

template <class T>
common::Result<T> failed(common::ErrorText error) {
  return std::unexpected(std::move(error));
}

common::Result<void> commit(Transaction& transaction) { return db_result(transaction.commit()); }

bool is_lower_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool is_valid_project_path(std::string_view path) {
  constexpr std::string_view prefix = "res://";
  if (!path.starts_with(prefix)) return false;
  const std::string_view rest = path.substr(prefix.size());
  if (rest.empty() || rest.front() == '/' || rest.back() == '/') return false;
  if (rest.find('\\') != std::string_view::npos || rest.find('\0') != std::string_view::npos) {
    return false;
  }
  std::size_t start = 0;
  while (start <= rest.size()) {
    const std::size_t end = std::min(rest.find('/', start), rest.size());
    const std::string_view part = rest.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

bool is_valid_reference(const MessageAssetReference& reference) {
  return is_lower_hex_digest(reference.sha256) && reference.reference_id == "asset_" + reference.sha256 &&
         !common::trim_unicode_white_space(reference.display_name).empty() &&
         reference.display_name.find('\0') == std::string::npos && is_valid_project_path(reference.project_path);
}

}  // namespace

std::string_view director_operation_state_text(DirectorOperationState state) {
  switch (state) {
    case DirectorOperationState::pending: return "pending";
    case DirectorOperationState::cancelling: return "cancelling";
    case DirectorOperationState::cancelled: return "cancelled";
    case DirectorOperationState::completed: return "completed";
  }
  return "pending";
}

common::Result<DirectorOperationState> parse_director_operation_state(std::string_view text) {
  if (text == "pending") return DirectorOperationState::pending;
  if (text == "cancelling") return DirectorOperationState::cancelling;
  if (text == "cancelled") return DirectorOperationState::cancelled;
  if (text == "completed") return DirectorOperationState::completed;
  return common::fail("director_operation_state_invalid");
}

std::string_view director_turn_kind_text(DirectorTurnKind kind) {
  switch (kind) {
    case DirectorTurnKind::build: return "build";
    case DirectorTurnKind::ask: return "ask";
    case DirectorTurnKind::video: return "video";
  }
  return "build";
}

common::Result<DirectorTurnKind> parse_director_turn_kind(const std::optional<std::string_view>& text) {
  if (!text) return DirectorTurnKind::build;
  const std::string_view trimmed = common::trim_unicode_white_space(*text);
  if (trimmed.empty() || trimmed == "build") return DirectorTurnKind::build;
  if (trimmed == "ask") return DirectorTurnKind::ask;
  if (trimmed == "video") return DirectorTurnKind::video;
  return common::fail("director_turn_kind_invalid");
}

SqlResult<std::optional<DirectorOperationHead>> director_operation_head(LocalStateConnection& connection,
                                                                       std::string_view operation_id) {
  auto statement = detail::prepare_bound_raw(
      connection, "SELECT chat_id,state,user_message_id FROM director_operations WHERE operation_id=?1",
      operation_id);
  if (!statement) return std::unexpected(statement.error());
  auto row = (*statement)->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<DirectorOperationHead>();
  return std::optional<DirectorOperationHead>(DirectorOperationHead{
      (*statement)->column_text(0), (*statement)->column_text(1), (*statement)->column_optional_text(2)});
}

common::Result<DirectorOperationState> record_director_turn_start(
    LocalStateConnection& connection, std::string_view chat_id, std::string_view operation_id,
    std::string_view message, const std::vector<StagedAttachment>& attachments, DirectorTurnKind kind) {
  if (attachments.size() > kMaxMessageAttachments) return common::fail("director_attachment_too_many");
  if (!is_director_operation_id(operation_id)) return common::fail("director_operation_id_invalid");
  const std::string_view text = common::trim_unicode_white_space(message);
  if (text.empty() || text.size() > kDirectorMessageMaxBytes) return common::fail("director_message_invalid");
  auto chat = get_chat(connection, chat_id);
  if (!chat) return std::unexpected(std::move(chat.error()));
  if (!*chat) return common::fail("chat_not_found");

  auto transaction = db_result(connection.begin_immediate_transaction());
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  auto head = director_operation_head(connection, operation_id);
  if (!head) return std::unexpected(map_local_database_error(head.error()));
  const auto now = platform::clock().wall_now();
  const std::string now_text = common::format_utc_time(now);

  DirectorOperationState prior = DirectorOperationState::pending;
  if (!*head) {
    auto inserted = detail::execute(connection, kInsertPendingOperation, operation_id, chat_id, now_text);
    if (!inserted) return std::unexpected(std::move(inserted.error()));
  } else {
    if ((*head)->chat_id != chat_id) return common::fail("director_operation_chat_mismatch");
    auto state = parse_director_operation_state((*head)->state);
    if (!state) return std::unexpected(std::move(state.error()));
    if ((*head)->user_message_id) return common::fail("director_operation_reused");
    if (*state != DirectorOperationState::cancelling && *state != DirectorOperationState::cancelled) {
      return common::fail("director_operation_state_invalid");
    }
    prior = *state;
  }

  if (kind == DirectorTurnKind::build &&
      (prior == DirectorOperationState::pending || prior == DirectorOperationState::cancelling)) {
    auto busy = busy_project_build_chat(connection, chat_id);
    if (!busy) return std::unexpected(std::move(busy.error()));
    if (*busy) return failed<DirectorOperationState>(project_busy(**busy));
  }

  const std::string message_id = new_message_id();
  auto inserted = detail::execute(
      connection, "INSERT INTO messages(id,chat_id,role,content,created_at) VALUES(?1,?2,'user',?3,?4)",
      message_id, chat_id, text, now_text);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  if (auto attached = insert_message_attachments(connection, message_id, attachments); !attached) {
    return std::unexpected(std::move(attached.error()));
  }
  auto bound = detail::execute_raw(
      connection, "UPDATE director_operations SET user_message_id=?1, turn_kind=?3 WHERE operation_id=?2",
      message_id, operation_id, director_turn_kind_text(kind));
  if (!bound) {
    const std::string& detail_text = bound.error().message;
    if (detail_text.find("director_operations.chat_id") != std::string::npos ||
        detail_text.find("director_operations_active_turn_idx") != std::string::npos) {
      return failed<DirectorOperationState>(project_busy(chat_id));
    }
    return std::unexpected(map_local_database_error(bound.error()));
  }

  if (prior != DirectorOperationState::pending) {
    // The cancel notice was written before the user message; it moves after it. A clock that
    // has not moved on still gets a later text, so the order never rests on the ids.
    auto later = platform::clock().wall_now();
    if (later <= now) later = now + std::chrono::milliseconds(1);
    auto moved = detail::execute(
        connection,
        "UPDATE messages SET created_at=?1 WHERE id=(SELECT terminal_message_id FROM director_operations "
        "WHERE operation_id=?2)",
        common::format_utc_time(later), operation_id);
    if (!moved) return std::unexpected(std::move(moved.error()));
  }
  auto touched = detail::execute(connection, "UPDATE chats SET updated_at=?1 WHERE id=?2", now_text, chat_id);
  if (!touched) return std::unexpected(std::move(touched.error()));
  if (auto committed = commit(*transaction); !committed) return std::unexpected(std::move(committed.error()));
  return prior;
}

common::Result<std::optional<std::string>> find_other_building_chat(LocalStateConnection& connection,
                                                                   std::string_view chat_id) {
  return detail::query_text(
      connection,
      "SELECT chat_id FROM director_operations WHERE state IN ('pending','cancelling') "
      "AND user_message_id IS NOT NULL AND (turn_kind IS NULL OR turn_kind='build') AND chat_id<>?1 "
      "AND project_filesystem_identity IS NOT NULL "
      "AND project_filesystem_identity=(SELECT folder_filesystem_identity FROM chats WHERE id=?1) LIMIT 1",
      chat_id);
}

common::Result<std::optional<std::string>> busy_project_build_chat(LocalStateConnection& connection,
                                                                   std::string_view chat_id) {
  auto chats = detail::query_texts(
      connection,
      "SELECT chat_id FROM director_operations WHERE state IN ('pending','cancelling') "
      "AND user_message_id IS NOT NULL AND (turn_kind IS NULL OR turn_kind='build') AND chat_id<>?1 "
      "AND project_filesystem_identity IS NOT NULL "
      "AND project_filesystem_identity=(SELECT folder_filesystem_identity FROM chats WHERE id=?1) "
      "ORDER BY created_at ASC",
      chat_id);
  if (!chats) return std::unexpected(std::move(chats.error()));
  if (chats->size() < 3) return std::optional<std::string>();
  return std::optional<std::string>(chats->front());
}

common::Result<void> claim_director_tool_operation(LocalStateConnection& connection,
                                                   std::string_view chat_id,
                                                   std::string_view operation_id) {
  if (!is_director_operation_id(operation_id)) return common::fail("director_operation_id_invalid");
  auto chat = get_chat(connection, chat_id);
  if (!chat) return std::unexpected(std::move(chat.error()));
  if (!*chat) return common::fail("chat_not_found");

  // The look-up, the count and the insert see no other writer in between.
  auto transaction = db_result(connection.begin_immediate_transaction());
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  auto state = detail::query_text(
      connection, "SELECT state FROM director_operations WHERE operation_id=?1 AND chat_id=?2",
      operation_id, chat_id);
  if (!state) return std::unexpected(std::move(state.error()));
  if (*state) {
    if (**state != "pending") return common::fail("director_operation_reused");
    return commit(*transaction);
  }
  auto busy = detail::query_bool(
      connection,
      "SELECT COUNT(*) FROM director_operations WHERE chat_id=?1 AND state IN ('pending','cancelling') "
      "AND user_message_id IS NOT NULL",
      chat_id);
  if (!busy) return std::unexpected(std::move(busy.error()));
  if (*busy) return common::fail("director_operation_chat_busy");
  auto inserted = detail::execute_raw(connection, kInsertPendingOperation, operation_id, chat_id,
                                      common::utc_now_text());
  if (!inserted) {
    // Only the id being taken (by another chat) means busy; anything else is a database failure.
    if (inserted.error().is_primary_key_conflict()) return common::fail("director_operation_chat_busy");
    return std::unexpected(map_local_database_error(inserted.error()));
  }
  return commit(*transaction);
}

common::Result<DirectorOperationState> request_director_operation_cancel(LocalStateConnection& connection,
                                                                         std::string_view chat_id,
                                                                         std::string_view operation_id) {
  if (!is_director_operation_id(operation_id)) return common::fail("director_operation_id_invalid");
  auto exists = chat_exists(connection, chat_id);
  if (!exists) return std::unexpected(map_local_database_error(exists.error()));
  if (!*exists) return common::fail("chat_not_found");

  // Read-then-write: a deferred transaction that lost a race to a settlement would fail at its
  // first write with "database is locked" instead of seeing the settled state.
  auto transaction = db_result(connection.begin_immediate_transaction());
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  auto head = director_operation_head(connection, operation_id);
  if (!head) return std::unexpected(map_local_database_error(head.error()));
  if (!*head) {
    auto inserted = detail::execute(connection, kInsertPendingOperation, operation_id, chat_id,
                                    common::utc_now_text());
    if (!inserted) return std::unexpected(std::move(inserted.error()));
  } else {
    if ((*head)->chat_id != chat_id) return common::fail("director_operation_chat_mismatch");
    auto state = parse_director_operation_state((*head)->state);
    if (!state) return std::unexpected(std::move(state.error()));
    if (*state != DirectorOperationState::pending) {
      if (auto committed = commit(*transaction); !committed) {
        return std::unexpected(std::move(committed.error()));
      }
      return *state;
    }
  }

  const std::string settled_at = common::utc_now_text();
  const std::string notice_id = cancel_message_id(operation_id);
  auto moved = detail::execute(
      connection,
      "UPDATE director_operations SET state='cancelling',terminal_message_id=?1,settled_at=?2 "
      "WHERE operation_id=?3 AND chat_id=?4 AND state='pending'",
      notice_id, settled_at, operation_id, chat_id);
  if (!moved) return std::unexpected(std::move(moved.error()));
  if (*moved == 1) {
    auto inserted = detail::execute(
        connection,
        "INSERT INTO messages(id,chat_id,role,content,created_at) VALUES(?1,?2,'system','Turn cancelled.',?3)",
        notice_id, chat_id, settled_at);
    if (!inserted) return std::unexpected(std::move(inserted.error()));
    auto touched =
        detail::execute(connection, "UPDATE chats SET updated_at=?1 WHERE id=?2", settled_at, chat_id);
    if (!touched) return std::unexpected(std::move(touched.error()));
  }
  if (auto committed = commit(*transaction); !committed) return std::unexpected(std::move(committed.error()));
  return DirectorOperationState::cancelling;
}

common::Result<DirectorOperationState> finish_director_operation_cancel(LocalStateConnection& connection,
                                                                        std::string_view chat_id,
                                                                        std::string_view operation_id) {
  auto finished = detail::execute(
      connection,
      "UPDATE director_operations SET state='cancelled' WHERE operation_id=?1 AND chat_id=?2 "
      "AND state='cancelling'",
      operation_id, chat_id);
  if (!finished) return std::unexpected(std::move(finished.error()));
  if (*finished == 1) return DirectorOperationState::cancelled;
  auto state = read_director_operation_state(connection, chat_id, operation_id);
  if (!state) return std::unexpected(std::move(state.error()));
  if (!*state) return common::fail("director_operation_missing");
  return **state;
}

common::Result<void> complete_director_operation(LocalStateConnection& connection, std::string_view chat_id,
                                                 std::string_view operation_id) {
  auto completed = detail::execute(
      connection,
      "UPDATE director_operations SET state='completed', settled_at=?1 WHERE operation_id=?2 "
      "AND chat_id=?3 AND state IN ('pending','cancelling')",
      common::utc_now_text(), operation_id, chat_id);
  if (!completed) return std::unexpected(std::move(completed.error()));
  if (*completed == 0) return common::fail("director_operation_state_invalid");
  return {};
}

common::Result<std::optional<DirectorOperationState>> read_director_operation_state(
    LocalStateConnection& connection, std::string_view chat_id, std::string_view operation_id) {
  auto head = director_operation_head(connection, operation_id);
  if (!head) return std::unexpected(map_local_database_error(head.error()));
  if (!*head) return std::optional<DirectorOperationState>();
  if ((*head)->chat_id != chat_id) return common::fail("director_operation_chat_mismatch");
  auto state = parse_director_operation_state((*head)->state);
  if (!state) return std::unexpected(std::move(state.error()));
  return std::optional<DirectorOperationState>(*state);
}

common::Result<void> record_operation_ran_on(LocalStateConnection& connection, std::string_view operation_id,
                                             std::string_view ran_on,
                                             std::optional<std::string_view> ran_effort) {
  auto updated = detail::execute(
      connection, "UPDATE director_operations SET ran_on=?1, ran_effort=?2 WHERE operation_id=?3", ran_on,
      ran_effort, operation_id);
  if (!updated) return std::unexpected(std::move(updated.error()));
  return {};
}

common::Result<bool> settle_director_operation_failure(LocalStateConnection& connection,
                                                       std::string_view chat_id,
                                                       std::string_view operation_id,
                                                       std::string_view failure_code,
                                                       bool check_message_length,
                                                       std::size_t trimmed_message_bytes) {
  // Read-then-write, so the write lock is taken first (see request_director_operation_cancel).
  auto transaction = db_result(connection.begin_immediate_transaction());
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  auto head = director_operation_head(connection, operation_id);
  if (!head) return std::unexpected(map_local_database_error(head.error()));
  if (!*head) return false;
  if ((*head)->chat_id != chat_id) return common::fail("director_operation_chat_mismatch");
  auto state = parse_director_operation_state((*head)->state);
  if (!state) return std::unexpected(std::move(state.error()));
  if (*state != DirectorOperationState::pending) {
    if (auto committed = commit(*transaction); !committed) return std::unexpected(std::move(committed.error()));
    return false;
  }

  const std::string line = "director_operation_failed:" + std::string(failure_code) + "\n";
  std::fputs(line.c_str(), stderr);
  const std::string now_text = common::utc_now_text();
  const std::string notice_id = failure_message_id(operation_id);
  const std::string content =
      director_failure_sentence(failure_code, check_message_length, trimmed_message_bytes);
  auto inserted = detail::execute(
      connection, "INSERT INTO messages(id,chat_id,role,content,created_at) VALUES(?1,?2,'system',?3,?4)",
      notice_id, chat_id, content, now_text);
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  auto settled = detail::execute(
      connection,
      "UPDATE director_operations SET state='completed',terminal_message_id=?1,settled_at=?2,failure_code=?5 "
      "WHERE operation_id=?3 AND chat_id=?4 AND state='pending'",
      notice_id, now_text, operation_id, chat_id, failure_code);
  if (!settled) return std::unexpected(std::move(settled.error()));
  if (*settled != 1) return common::fail("director_operation_settlement_race");
  auto touched = detail::execute(connection, "UPDATE chats SET updated_at=?1 WHERE id=?2", now_text, chat_id);
  if (!touched) return std::unexpected(std::move(touched.error()));
  if (auto committed = commit(*transaction); !committed) return std::unexpected(std::move(committed.error()));
  return true;
}

common::Result<std::int64_t> cancel_unsettled_director_operations(LocalStateConnection& connection) {
  std::vector<std::pair<std::string, std::string>> unsettled;
  {
    auto statement = detail::prepare_bound(
        connection,
        "SELECT chat_id,operation_id FROM director_operations WHERE state IN ('pending','cancelling') "
        "ORDER BY operation_id");
    if (!statement) return std::unexpected(std::move(statement.error()));
    while (true) {
      auto row = (*statement)->step();
      if (!row) return std::unexpected(map_local_database_error(row.error()));
      if (!*row) break;
      unsettled.emplace_back((*statement)->column_text(0), (*statement)->column_text(1));
    }
  }
  for (const auto& [chat_id, operation_id] : unsettled) {
    if (auto requested = request_director_operation_cancel(connection, chat_id, operation_id); !requested) {
      return std::unexpected(std::move(requested.error()));
    }
    if (auto finished = finish_director_operation_cancel(connection, chat_id, operation_id); !finished) {
      return std::unexpected(std::move(finished.error()));
    }
  }
  return static_cast<std::int64_t>(unsettled.size());
}

common::Result<std::int64_t> refresh_terminal_failure_messages(LocalStateConnection&) {
  std::cerr << "refresh_terminal_failure_messages_not_built\n";
  return 0;
}

common::Result<bool> record_operation_asset_references(LocalStateConnection& connection,
                                                       std::string_view chat_id,
                                                       std::string_view operation_id,
                                                       const std::vector<MessageAssetReference>& references) {
  if (!is_director_operation_id(operation_id)) return common::fail("director_operation_id_invalid");
  if (references.empty()) return common::fail("director_asset_reference_set_empty");
  std::set<std::string_view> reference_ids;
  std::set<std::string_view> project_paths;
  for (const MessageAssetReference& reference : references) {
    if (!is_valid_reference(reference) || !reference_ids.insert(reference.reference_id).second ||
        !project_paths.insert(reference.project_path).second) {
      return common::fail("director_asset_reference_invalid");
    }
  }

  auto transaction = db_result(connection.begin_immediate_transaction());
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  auto head = director_operation_head(connection, operation_id);
  if (!head) return std::unexpected(map_local_database_error(head.error()));
  if (!*head) return common::fail("director_operation_not_found");
  if ((*head)->chat_id != chat_id) return common::fail("director_operation_chat_mismatch");
  auto state = parse_director_operation_state((*head)->state);
  if (!state) return std::unexpected(std::move(state.error()));
  if (!(*head)->user_message_id) return common::fail("director_operation_user_message_missing");
  const std::string message_id = *(*head)->user_message_id;
  auto role = message_role_in_chat(connection, message_id, chat_id);
  if (!role) return std::unexpected(map_local_database_error(role.error()));
  if (!*role || **role != "user") return common::fail("director_operation_user_message_missing");

  std::vector<std::pair<std::int64_t, std::pair<std::string, MessageAssetReference>>> stored;
  {
    auto statement = detail::prepare_bound(
        connection,
        "SELECT ordinal,message_id,reference_id,sha256,display_name,project_path,already_present "
        "FROM message_asset_references WHERE operation_id=?1 ORDER BY ordinal",
        operation_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    while (true) {
      auto row = (*statement)->step();
      if (!row) return std::unexpected(map_local_database_error(row.error()));
      if (!*row) break;
      const Statement& s = **statement;
      stored.push_back({s.column_int64(0),
                        {s.column_text(1), MessageAssetReference{s.column_text(2), s.column_text(3),
                                                                 s.column_text(4), s.column_text(5),
                                                                 s.column_int64(6) == 1}}});
    }
  }

  if (stored.empty()) {
    if (*state != DirectorOperationState::pending) return common::fail("director_operation_state_invalid");
    std::int64_t ordinal = 0;
    for (const MessageAssetReference& reference : references) {
      auto inserted = detail::execute(
          connection,
          "INSERT INTO message_asset_references (operation_id,message_id,ordinal,reference_id,sha256,"
          "display_name,project_path,already_present) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)",
          operation_id, message_id, ordinal, reference.reference_id, reference.sha256,
          reference.display_name, reference.project_path, reference.already_present ? 1 : 0);
      if (!inserted) return std::unexpected(std::move(inserted.error()));
      ++ordinal;
    }
    if (auto committed = commit(*transaction); !committed) return std::unexpected(std::move(committed.error()));
    return true;
  }

  bool same = stored.size() == references.size();
  for (std::size_t i = 0; same && i < stored.size(); ++i) {
    same = stored[i].first == static_cast<std::int64_t>(i) && stored[i].second.first == message_id &&
           stored[i].second.second == references[i];
  }
  if (!same) return common::fail("director_asset_reference_set_conflict");
  if (auto committed = commit(*transaction); !committed) return std::unexpected(std::move(committed.error()));
  return false;
}

}  // namespace quillory::local_state
