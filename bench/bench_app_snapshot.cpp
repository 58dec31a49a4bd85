// A chats-only application snapshot (200 chats, 2,000 messages in the chat shown) against the
// same reads run directly on the SQLite C API, each opening the database afresh as a snapshot
// does. The two alternate, several rounds; each round's ratio is ours / direct (goal: median at
// most 2). The encoding of the built snapshot is timed on its own after the comparison.
//
//   bench_app_snapshot [FOLDER] [--rounds=N]
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "chat/app_snapshot.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
#include "local_state/messages.h"

namespace {

namespace ls = quillory::local_state;
constexpr int kChats = 200;
constexpr int kMessages = 2'000;

struct Fixture {
  std::filesystem::path folder;
  std::filesystem::path path;
  std::string active_chat;

  explicit Fixture(const std::filesystem::path& base)
      : folder(quillory::bench::make_bench_folder(base, "quillory-bench-snapshot-")),
        path(folder / "local-state-v1.sqlite3") {
    auto connection = ls::open_local_state_db(path);
    if (!connection) std::abort();
    for (int i = 0; i < kChats; ++i) {
      auto chat = ls::insert_chat_row(*connection, "Chat " + std::to_string(i), "/games/g" + std::to_string(i),
                                      quillory::path_policy::FilesystemIdentity::unix_variant(1, 100 + i), std::nullopt);
      if (!chat) std::abort();
      active_chat = chat->id;
    }
    std::vector<std::string> texts;
    for (int i = 0; i < kMessages; ++i) texts.push_back("Message " + std::to_string(i) + ": make the player jump higher");
    if (!ls::insert_chat_messages(*connection, active_chat, "user", texts, {})) std::abort();
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

// ---- the direct side: the same statements on a fresh connection, rows copied into strings ----

using Row = std::vector<std::string>;

std::string text_of(sqlite3_stmt* statement, int column) {
  const auto* text = sqlite3_column_text(statement, column);
  return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text),
                                                       static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

std::vector<Row> rows_of(sqlite3* db, const char* sql, const std::string& parameter = {}) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) std::abort();
  if (!parameter.empty()) sqlite3_bind_text(statement, 1, parameter.data(), static_cast<int>(parameter.size()), SQLITE_TRANSIENT);
  std::vector<Row> rows;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    Row row;
    for (int c = 0; c < sqlite3_column_count(statement); ++c) row.push_back(text_of(statement, c));
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(statement);
  return rows;
}

std::size_t direct_reads(const std::filesystem::path& path, const std::string& chat_id) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
  sqlite3_exec(db, "PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
  sqlite3_busy_timeout(db, 30'000);
  std::size_t count = 0;
  const char* columns =
      "id,title,folder_path,folder_filesystem_identity,created_at,updated_at,app_server_thread_id,"
      "project_identity,model_key,reasoning_effort,permission_mode";
  count += rows_of(db, (std::string("SELECT ") + columns + " FROM chats ORDER BY updated_at DESC, id DESC").c_str()).size();
  count += rows_of(db, (std::string("SELECT ") + columns + " FROM chats WHERE id=?1").c_str(), chat_id).size();
  count += rows_of(db, "SELECT id,chat_id,role,content,created_at,revision FROM messages WHERE chat_id=?1 ORDER BY created_at, id",
                   chat_id).size();
  count += rows_of(db,
                   "SELECT a.message_id,a.kind,a.display_name,a.byte_length,a.sha256 FROM message_attachments a "
                   "JOIN messages m ON m.id=a.message_id WHERE m.chat_id=?1 ORDER BY a.message_id,a.ordinal",
                   chat_id).size();
  count += rows_of(db,
                   "SELECT terminal_message_id,created_at,settled_at,ran_on,ran_effort,note,tip,turn_kind "
                   "FROM director_operations WHERE chat_id=?1 AND state='completed' "
                   "AND terminal_message_id IS NOT NULL AND settled_at IS NOT NULL",
                   chat_id).size();
  count += rows_of(db,
                   "SELECT r.message_id,r.reference_id,r.sha256,r.display_name,r.project_path,r.already_present "
                   "FROM message_asset_references r JOIN messages m ON m.id=r.message_id WHERE m.chat_id=?1 "
                   "ORDER BY r.message_id,r.ordinal",
                   chat_id).size();
  count += rows_of(db,
                   "SELECT operation_id FROM director_operations WHERE chat_id=?1 AND state IN ('pending','cancelling') "
                   "AND user_message_id IS NOT NULL LIMIT 1",
                   chat_id).size();
  count += rows_of(db, "SELECT value FROM settings WHERE key=?1", "own_ai_usage_claude").size();
  count += rows_of(db, "SELECT value FROM settings WHERE key=?1", "own_ai_usage_chatgpt").size();
  count += rows_of(db,
                   "SELECT o.chat_id, o.operation_id, o.failure_code, COALESCE(m.content,''), COALESCE(o.settled_at,'') "
                   "FROM director_operations o LEFT JOIN messages m ON m.id=o.user_message_id "
                   "WHERE o.user_message_id IS NOT NULL AND o.failure_code IS NOT NULL "
                   "AND o.operation_id=(SELECT l.operation_id FROM director_operations l "
                   "WHERE l.chat_id=o.chat_id AND l.user_message_id IS NOT NULL "
                   "ORDER BY l.created_at DESC, l.rowid DESC LIMIT 1)").size();
  count += rows_of(db, "SELECT chat_id, MAX(created_at) FROM messages WHERE role='user' GROUP BY chat_id").size();
  count += rows_of(db, "SELECT p.chat_id, p.pinned_at FROM chat_pins p JOIN chats c ON c.id = p.chat_id").size();
  count += rows_of(db, "SELECT a.chat_id, a.archived_at FROM chat_archives a JOIN chats c ON c.id = a.chat_id").size();
  count += rows_of(db, "SELECT chat_id FROM chat_turn_modes WHERE mode='ask'").size();
  count += rows_of(db,
                   "SELECT DISTINCT chat_id FROM director_operations WHERE state IN ('pending','cancelling') "
                   "AND user_message_id IS NOT NULL AND (turn_kind IS NULL OR turn_kind='build')").size();
  sqlite3_close_v2(db);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const auto base = quillory::bench::folder_under_test(argc, argv);
  const int rounds = quillory::bench::int_option(argc, argv, "rounds", 15);
  Fixture fixture(base);
  std::printf("chats-only app snapshot in %s (%s): %d chats, %d messages in the chat shown\n", base.c_str(),
              quillory::bench::file_system_of(base).c_str(), kChats, kMessages);
  const quillory::chat::AppSnapshotRequest request{.db_path = fixture.path, .chat_id = fixture.active_chat};
  std::size_t sink = 0;
  quillory::bench::compare_timed(
      "build_app_snapshot (chats only) / direct C API", 2.0, rounds,
      [&] {
        return quillory::bench::time_once([&] {
          auto snapshot = quillory::chat::build_app_snapshot(request);
          if (!snapshot || snapshot->messages.size() != kMessages) std::abort();
          sink += snapshot->chats.size();
        });
      },
      [&] { return quillory::bench::time_once([&] { sink += direct_reads(fixture.path, fixture.active_chat); }); },
      1, "snapshot");

  auto snapshot = quillory::chat::build_app_snapshot(request);
  if (!snapshot) std::abort();
  std::vector<double> encodes;
  std::size_t bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    encodes.push_back(quillory::bench::time_once([&] {
      auto text = quillory::chat::encode_app_snapshot(*snapshot);
      if (!text) std::abort();
      bytes = text->size();
    }));
  }
  std::printf("    encoding the snapshot: %.1f ms median for %zu bytes\n", quillory::bench::spread_of(encodes).median * 1e3,
              bytes);
  return sink == 0 ? 1 : 0;
}
