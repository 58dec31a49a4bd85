// The state database's message writer and chat reader against the same statements run
// directly on the SQLite C API. Prints the ratio of each pair (goal: at most 1.3).
// The database lives in $QUILLORY_BENCH_DIR when set (a tmpfs folder shows the CPU cost
// without the disk's flushes), else in the system's temporary folder.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/time_text.h"
#include "common/uuid.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
#include "local_state/messages.h"
#include "platform/clock.h"

namespace {

namespace ls = quillory::local_state;
constexpr int kMessages = 10'000;

std::filesystem::path bench_folder() {
  const char* configured = std::getenv("QUILLORY_BENCH_DIR");
  const std::filesystem::path base = configured != nullptr ? std::filesystem::path(configured)
                                                           : std::filesystem::temp_directory_path();
  const std::filesystem::path folder = base / ("quillory-bench-local-state-" + quillory::common::new_uuid_v4());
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

void BM_InsertChatMessage(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      BenchDatabase bench;
      auto connection = ls::open_local_state_db(bench.path);
      state.ResumeTiming();
      for (int i = 0; i < kMessages; ++i) {
        auto row = ls::insert_chat_message(*connection, bench.chat_id, "system", "message number " + std::to_string(i));
        if (!row) std::abort();
        benchmark::DoNotOptimize(row);
      }
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}

void BM_InsertChatMessageRaw(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
    BenchDatabase bench;
    RawDatabase raw(bench.path);
    sqlite3_stmt* chat = raw.prepare(
        "SELECT id,title,folder_path,folder_filesystem_identity,created_at,updated_at,app_server_thread_id,"
        "project_identity,model_key,reasoning_effort,permission_mode FROM chats WHERE id=?1");
    sqlite3_stmt* insert = raw.prepare("INSERT INTO messages (id,chat_id,role,content,created_at) VALUES (?1,?2,?3,?4,?5)");
    sqlite3_stmt* touch = raw.prepare("UPDATE chats SET updated_at=?1 WHERE id=?2");
    state.ResumeTiming();
    for (int i = 0; i < kMessages; ++i) {
      const std::string content = "message number " + std::to_string(i);
      const std::string id = "msg_" + quillory::common::new_uuid_v4();
      const std::string created_at = quillory::common::format_utc_time(quillory::platform::clock().wall_now());
      bind_text(chat, 1, bench.chat_id);
      if (sqlite3_step(chat) != SQLITE_ROW) std::abort();
      benchmark::DoNotOptimize(text_column(chat, 3));
      sqlite3_reset(chat);
      raw.exec("BEGIN DEFERRED");
      bind_text(insert, 1, id);
      bind_text(insert, 2, bench.chat_id);
      sqlite3_bind_text(insert, 3, "system", -1, SQLITE_STATIC);
      bind_text(insert, 4, content);
      bind_text(insert, 5, created_at);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
      bind_text(touch, 1, created_at);
      bind_text(touch, 2, bench.chat_id);
      if (sqlite3_step(touch) != SQLITE_DONE) std::abort();
      sqlite3_reset(touch);
      raw.exec("COMMIT");
    }
    state.PauseTiming();
    sqlite3_finalize(chat);
    sqlite3_finalize(insert);
    sqlite3_finalize(touch);
    }
    state.ResumeTiming();
  }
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

void BM_ListChatMessages(benchmark::State& state) {
  FilledDatabase filled;
  auto connection = ls::open_local_state_db(filled.bench.path);
  for (auto _ : state) {
    auto rows = ls::list_chat_messages(*connection, filled.bench.chat_id);
    if (!rows || rows->size() != kMessages) std::abort();
    benchmark::DoNotOptimize(rows);
  }
}

// The plain record a direct caller would fill, with the same optional parts.
struct RawMessage {
  std::string id, chat_id, role, content, created_at;
  std::int64_t revision = 0;
  std::optional<std::vector<std::string>> attachments;
  std::optional<std::string> turn;
  std::optional<std::vector<std::string>> references;
};

void BM_ListChatMessagesRaw(benchmark::State& state) {
  FilledDatabase filled;
  RawDatabase raw(filled.bench.path);
  sqlite3_stmt* messages = raw.prepare(
      "SELECT id,chat_id,role,content,created_at,revision FROM messages WHERE chat_id=?1 ORDER BY created_at, id");
  sqlite3_stmt* attachments = raw.prepare(
      "SELECT a.message_id,a.kind,a.display_name,a.byte_length,a.sha256 FROM message_attachments a "
      "JOIN messages m ON m.id=a.message_id WHERE m.chat_id=?1 ORDER BY a.message_id,a.ordinal");
  sqlite3_stmt* turns = raw.prepare(
      "SELECT terminal_message_id,created_at,settled_at,ran_on,ran_effort,note,tip,turn_kind "
      "FROM director_operations WHERE chat_id=?1 AND state='completed' "
      "AND terminal_message_id IS NOT NULL AND settled_at IS NOT NULL");
  sqlite3_stmt* references = raw.prepare(
      "SELECT r.message_id,r.reference_id,r.sha256,r.display_name,r.project_path,r.already_present "
      "FROM message_asset_references r JOIN messages m ON m.id=r.message_id WHERE m.chat_id=?1 "
      "ORDER BY r.message_id,r.ordinal");
  for (auto _ : state) {
    std::vector<RawMessage> rows;
    bind_text(messages, 1, filled.bench.chat_id);
    while (sqlite3_step(messages) == SQLITE_ROW) {
      rows.push_back(RawMessage{text_column(messages, 0), text_column(messages, 1), text_column(messages, 2),
                                text_column(messages, 3), text_column(messages, 4),
                                sqlite3_column_int64(messages, 5), std::nullopt, std::nullopt, std::nullopt});
    }
    sqlite3_reset(messages);
    std::map<std::string, std::size_t, std::less<>> index;
    for (std::size_t i = 0; i < rows.size(); ++i) index.emplace(rows[i].id, i);
    for (sqlite3_stmt* detail : {attachments, turns, references}) {
      bind_text(detail, 1, filled.bench.chat_id);
      while (sqlite3_step(detail) == SQLITE_ROW) {
        auto it = index.find(text_column(detail, 0));
        if (it != index.end()) rows[it->second].turn = text_column(detail, 1);
      }
      sqlite3_reset(detail);
    }
    if (rows.size() != kMessages) std::abort();
    benchmark::DoNotOptimize(rows);
  }
  for (sqlite3_stmt* statement : {messages, attachments, turns, references}) sqlite3_finalize(statement);
}

BENCHMARK(BM_InsertChatMessage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertChatMessageRaw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListChatMessages)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ListChatMessagesRaw)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each run's real time per iteration so the pairs can be compared at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      times_[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratios() const {
    for (const std::string name : {"BM_InsertChatMessage", "BM_ListChatMessages"}) {
      auto ours = times_.find(name);
      auto raw = times_.find(name + "Raw");
      if (ours == times_.end() || raw == times_.end() || raw->second <= 0) continue;
      std::printf("ratio %s: %.3f (local_state %.2f ms, direct C API %.2f ms; goal <= 1.3)\n", name.c_str(),
                  ours->second / raw->second, ours->second, raw->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
