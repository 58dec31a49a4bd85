// The state database's message writer and chat reader against the same statements run
// directly on the SQLite C API, prepared once. The two alternate, several rounds; each round's
// ratio is ours / direct, and the min / median / max are printed (goal: median at most 1.3).
//
//   bench_local_state [FOLDER] [--rounds=N] [--inserts=N]
//     FOLDER holds the databases (default: $QUILLORY_BENCH_DIR or the temporary folder); a tmpfs
//     shows the CPU cost without the disk's flushes. --inserts: messages written per round
//     (default 10,000; on a disk each is one flush, so fewer keep the run short)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/time_text.h"
#include "common/uuid.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
#include "local_state/messages.h"
#include "platform/clock.h"

namespace {

namespace ls = quillory::local_state;
constexpr int kMessages = 10'000;

std::filesystem::path g_base;
int g_inserts = kMessages;

std::filesystem::path bench_folder() {
  const std::filesystem::path folder = g_base / ("quillory-bench-local-state-" + quillory::common::new_uuid_v4());
  std::filesystem::create_directories(folder);
  return folder;
}

struct BenchDatabase {
  std::filesystem::path folder = bench_folder();
  std::filesystem::path path = folder / "local-state-v1.sqlite3";
  std::string chat_id;

  BenchDatabase() {
    auto connection = ls::open_local_state_db(path);
    if (!connection) std::abort();
    auto chat = ls::insert_chat_row(*connection, "Bench", "/games/bench",
                                    quillory::path_policy::FilesystemIdentity::unix_variant(1, 2), std::nullopt);
    if (!chat) std::abort();
    chat_id = chat->id;
  }
  ~BenchDatabase() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

// --- the direct C API side: the same statements, prepared once ---

struct RawDatabase {
  sqlite3* db = nullptr;
  explicit RawDatabase(const std::filesystem::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db, 0x8046, nullptr) != SQLITE_OK) std::abort();
    sqlite3_exec(db, "PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, 30'000);
  }
  ~RawDatabase() { sqlite3_close_v2(db); }
  sqlite3_stmt* prepare(const char* sql) const {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) std::abort();
    return statement;
  }
  void exec(const char* sql) const {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
};

std::string text_column(sqlite3_stmt* statement, int column) {
  const auto* text = sqlite3_column_text(statement, column);
  return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text),
                                                       static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

void bind_text(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// Seconds to add the messages one by one through local_state, on a fresh database.
double insert_ours() {
  BenchDatabase bench;
  auto connection = ls::open_local_state_db(bench.path);
  if (!connection) std::abort();
  return quillory::bench::time_once([&] {
    for (int i = 0; i < g_inserts; ++i) {
      auto row = ls::insert_chat_message(*connection, bench.chat_id, "system", "message number " + std::to_string(i));
      if (!row) std::abort();
    }
  });
}

// The same through the C API: the chat read, then insert and touch in one transaction per
// message, every statement prepared once.
double insert_direct() {
  BenchDatabase bench;
  RawDatabase raw(bench.path);
  sqlite3_stmt* chat = raw.prepare(
      "SELECT id,title,folder_path,folder_filesystem_identity,created_at,updated_at,app_server_thread_id,"
      "project_identity,model_key,reasoning_effort,permission_mode FROM chats WHERE id=?1");
  sqlite3_stmt* insert = raw.prepare("INSERT INTO messages (id,chat_id,role,content,created_at) VALUES (?1,?2,?3,?4,?5)");
  sqlite3_stmt* touch = raw.prepare("UPDATE chats SET updated_at=?1 WHERE id=?2");
  sqlite3_stmt* begin = raw.prepare("BEGIN DEFERRED");
  sqlite3_stmt* commit = raw.prepare("COMMIT");
  auto run = [](sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) std::abort();
    sqlite3_reset(statement);
  };
  const double took = quillory::bench::time_once([&] {
    for (int i = 0; i < g_inserts; ++i) {
      const std::string content = "message number " + std::to_string(i);
      const std::string id = "msg_" + quillory::common::new_uuid_v4();
      const std::string created_at = quillory::common::format_utc_time(quillory::platform::clock().wall_now());
      bind_text(chat, 1, bench.chat_id);
      if (sqlite3_step(chat) != SQLITE_ROW) std::abort();
      if (text_column(chat, 3).empty()) std::abort();
      sqlite3_reset(chat);
      run(begin);
      bind_text(insert, 1, id);
      bind_text(insert, 2, bench.chat_id);
      sqlite3_bind_text(insert, 3, "system", -1, SQLITE_STATIC);
      bind_text(insert, 4, content);
      bind_text(insert, 5, created_at);
      run(insert);
      bind_text(touch, 1, created_at);
      bind_text(touch, 2, bench.chat_id);
      run(touch);
      run(commit);
    }
  });
  for (sqlite3_stmt* statement : {chat, insert, touch, begin, commit}) sqlite3_finalize(statement);
  return took;
}

// A chat of 10,000 messages for the readers.
struct FilledDatabase {
  BenchDatabase bench;
  FilledDatabase() {
    auto connection = ls::open_local_state_db(bench.path);
    std::vector<std::string> texts;
    for (int i = 0; i < kMessages; ++i) texts.push_back("message number " + std::to_string(i));
    if (!connection || !ls::insert_chat_messages(*connection, bench.chat_id, "assistant", texts, {})) std::abort();
  }
};

// The plain record a direct caller would fill, with the same optional parts.
struct RawMessage {
  std::string id, chat_id, role, content, created_at;
  std::int64_t revision = 0;
  std::optional<std::vector<std::string>> attachments;
  std::optional<std::string> turn;
  std::optional<std::vector<std::string>> references;
};

// The direct reader of a chat's messages with their attachments, turns and references, every
// statement prepared once.
struct DirectReader {
  explicit DirectReader(const std::filesystem::path& path) : raw(path) {
    messages = raw.prepare(
        "SELECT id,chat_id,role,content,created_at,revision FROM messages WHERE chat_id=?1 ORDER BY created_at, id");
    attachments = raw.prepare(
        "SELECT a.message_id,a.kind,a.display_name,a.byte_length,a.sha256 FROM message_attachments a "
        "JOIN messages m ON m.id=a.message_id WHERE m.chat_id=?1 ORDER BY a.message_id,a.ordinal");
    turns = raw.prepare(
        "SELECT terminal_message_id,created_at,settled_at,ran_on,ran_effort,note,tip,turn_kind "
        "FROM director_operations WHERE chat_id=?1 AND state='completed' "
        "AND terminal_message_id IS NOT NULL AND settled_at IS NOT NULL");
    references = raw.prepare(
        "SELECT r.message_id,r.reference_id,r.sha256,r.display_name,r.project_path,r.already_present "
        "FROM message_asset_references r JOIN messages m ON m.id=r.message_id WHERE m.chat_id=?1 "
        "ORDER BY r.message_id,r.ordinal");
  }
  ~DirectReader() {
    for (sqlite3_stmt* statement : {messages, attachments, turns, references}) sqlite3_finalize(statement);
  }
  std::vector<RawMessage> read(const std::string& chat_id) {
    std::vector<RawMessage> rows;
    bind_text(messages, 1, chat_id);
    while (sqlite3_step(messages) == SQLITE_ROW) {
      rows.push_back(RawMessage{text_column(messages, 0), text_column(messages, 1), text_column(messages, 2),
                                text_column(messages, 3), text_column(messages, 4),
                                sqlite3_column_int64(messages, 5), std::nullopt, std::nullopt, std::nullopt});
    }
    sqlite3_reset(messages);
    std::map<std::string, std::size_t, std::less<>> index;
    for (std::size_t i = 0; i < rows.size(); ++i) index.emplace(rows[i].id, i);
    for (sqlite3_stmt* detail : {attachments, turns, references}) {
      bind_text(detail, 1, chat_id);
      while (sqlite3_step(detail) == SQLITE_ROW) {
        auto it = index.find(text_column(detail, 0));
        if (it != index.end()) rows[it->second].turn = text_column(detail, 1);
      }
      sqlite3_reset(detail);
    }
    return rows;
  }
  RawDatabase raw;
  sqlite3_stmt* messages = nullptr;
  sqlite3_stmt* attachments = nullptr;
  sqlite3_stmt* turns = nullptr;
  sqlite3_stmt* references = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  g_base = quillory::bench::folder_under_test(argc, argv);
  const int rounds = quillory::bench::int_option(argc, argv, "rounds", 9);
  g_inserts = std::max(1, quillory::bench::int_option(argc, argv, "inserts", kMessages));
  std::printf("local state in %s (%s): %d messages written one by one, a chat of %d read whole\n", g_base.c_str(),
              quillory::bench::file_system_of(g_base).c_str(), g_inserts, kMessages);

  insert_ours();
  insert_direct();
  quillory::bench::compare_timed("insert_chat_message / direct C API", 1.3, rounds, insert_ours, insert_direct,
                                 g_inserts, "message");

  FilledDatabase filled;
  auto connection = ls::open_local_state_db(filled.bench.path);
  if (!connection) std::abort();
  DirectReader direct(filled.bench.path);
  const int reads = 20;
  auto read_ours = [&] {
    for (int i = 0; i < reads; ++i) {
      auto rows = ls::list_chat_messages(*connection, filled.bench.chat_id);
      if (!rows || rows->size() != kMessages) std::abort();
    }
  };
  auto read_direct = [&] {
    for (int i = 0; i < reads; ++i) {
      if (direct.read(filled.bench.chat_id).size() != kMessages) std::abort();
    }
  };
  read_ours();
  read_direct();
  quillory::bench::compare("list_chat_messages / direct C API", 1.3, rounds, read_ours, read_direct, reads,
                           "read of the chat");
  return 0;
}
