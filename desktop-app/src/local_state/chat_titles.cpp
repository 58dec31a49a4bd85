#include "local_state/chat_titles.h"

#include <vector>

#include "common/text.h"
#include "local_state/chats.h"
#include "local_state/detail/query.h"
#include "local_state/settings.h"

namespace quillory::local_state {

namespace {

std::string title_source_key(std::string_view chat_id) {
  return std::string(setting_keys::chat_title_source_prefix) + std::string(chat_id);
}

bool is_reserved_title(std::string_view title) { return title == kNewChatTitle || title == "New session"; }

}  // namespace

common::Result<bool> first_message_title_pending(LocalStateConnection& connection, std::string_view chat_id,
                                                 std::int64_t max_user_messages) {
  auto statement = detail::prepare_bound(
      connection,
      "SELECT c.title='New chat' AND NOT EXISTS (SELECT 1 FROM settings WHERE key=?2) "
      "AND (SELECT COUNT(*) FROM messages m WHERE m.role='user' AND m.chat_id=c.id) <= ?3 "
      "FROM chats c WHERE c.id=?1",
      chat_id, title_source_key(chat_id), max_user_messages);
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = (*statement)->step();
  if (!row) return std::unexpected(map_local_database_error(row.error()));
  if (!*row) return common::fail("chat_not_found");
  return (*statement)->column_int64(0) != 0;
}

common::Result<bool> apply_first_message_title(LocalStateConnection& connection, std::string_view chat_id,
                                               std::string_view title) {
  const std::string source_key = title_source_key(chat_id);
  auto transaction = db_result(connection.begin_transaction());
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  auto changed = detail::execute(connection,
                                 "UPDATE chats SET title=?1 WHERE id=?2 AND title='New chat' "
                                 "AND NOT EXISTS (SELECT 1 FROM settings WHERE key=?3)",
                                 title, chat_id, source_key);
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (*changed > 0) {
    auto marked =
        detail::execute(connection, "INSERT INTO settings(key,value) VALUES(?1,'first_message')", source_key);
    if (!marked) return std::unexpected(std::move(marked.error()));
  }
  if (auto committed = db_result(transaction->commit()); !committed) {
    return std::unexpected(std::move(committed.error()));
  }
  return *changed > 0;
}

common::Result<bool> apply_generated_chat_title(LocalStateConnection& connection, std::string_view chat_id,
                                                std::string_view title) {
  const std::string_view trimmed = common::trim_unicode_white_space(title);
  if (trimmed.empty() || !common::is_valid_utf8(trimmed) ||
      common::count_scalar_values(trimmed) > kGeneratedChatTitleMaxChars ||
      trimmed.find_first_of("\r\n") != std::string_view::npos || is_reserved_title(trimmed)) {
    return common::fail("automatic_chat_title_invalid");
  }
  const std::string source_key = title_source_key(chat_id);
  auto transaction = db_result(connection.begin_transaction());
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  auto changed = detail::execute(connection,
                                 "UPDATE chats SET title=?1 WHERE id=?2 AND ("
                                 "(title='New chat' AND NOT EXISTS (SELECT 1 FROM settings WHERE key=?3)) "
                                 "OR EXISTS (SELECT 1 FROM settings WHERE key=?3 AND value='first_message'))",
                                 trimmed, chat_id, source_key);
  if (!changed) return std::unexpected(std::move(changed.error()));
  if (*changed > 0) {
    auto marked = detail::execute(connection,
                                  "INSERT INTO settings(key,value) VALUES(?1,'generated') ON CONFLICT(key) "
                                  "DO UPDATE SET value='generated'",
                                  source_key);
    if (!marked) return std::unexpected(std::move(marked.error()));
  } else {
    auto exists = db_result(chat_exists(connection, chat_id));
    if (!exists) return std::unexpected(std::move(exists.error()));
    if (!*exists) return common::fail("chat_not_found");
  }
  if (auto committed = db_result(transaction->commit()); !committed) {
    return std::unexpected(std::move(committed.error()));
  }
  return *changed > 0;
}

std::optional<std::string> draw_first_message_title(std::string_view message) {
  std::string_view line;
  bool found = false;
  while (!found) {
    const std::size_t end = message.find('\n');
    std::string_view candidate = message.substr(0, end);
    if (end != std::string_view::npos && candidate.ends_with('\r')) candidate.remove_suffix(1);
    if (!common::trim_unicode_white_space(candidate).empty()) {
      line = candidate;
      found = true;
    } else if (end == std::string_view::npos) {
      return std::nullopt;
    } else {
      message.remove_prefix(end + 1);
    }
  }

  std::string title;
  std::size_t title_chars = 0;
  for (std::string_view word : common::split_unicode_white_space(line)) {
    const std::size_t word_chars = common::count_scalar_values(word);
    const std::size_t joined = title_chars + (title.empty() ? 0 : 1) + word_chars;
    if (joined > kFirstMessageTitleMaxChars) {
      // Cut on scalar values only, so the title never ends inside a character.
      if (title.empty()) title = common::first_scalar_values(word, kFirstMessageTitleMaxChars);
      title += "\u2026";
      break;
    }
    if (!title.empty()) title += ' ';
    title += word;
    title_chars = joined;
  }
  if (is_reserved_title(title)) return std::nullopt;
  return title;
}

}  // namespace quillory::local_state
