#include "local_state/local_client.h"

#include "common/json.h"
#include "local_state/detail/files.h"
#include "local_state/detail/query.h"
#include "local_state/ids.h"
#include "local_state/settings.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"

namespace quillory::local_state {

namespace {

constexpr std::uint64_t kLocalClientFileMaxBytes = 64 * 1024;

bool is_valid_local_client_id(std::string_view id) {
  if (id.size() < 13 || id.size() > 64 || !id.starts_with("local_client_")) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<platform::UniqueFd> database_folder(const std::filesystem::path& db_path) {
  const std::filesystem::path parent = db_path.parent_path();
  if (parent.empty()) return std::nullopt;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(parent, error);
  if (error) return std::nullopt;
  auto folder = detail::open_folder(absolute);
  if (!folder) return std::nullopt;
  return std::move(*folder);
}

// The database file's creation time in milliseconds since the epoch, when the file system
// records one.
std::optional<std::int64_t> database_created_at_ms(int folder, const std::filesystem::path& db_path) {
  auto facts = platform::read_file_facts_beneath(folder, db_path.filename().native());
  if (!facts || facts->born_ns <= 0) return std::nullopt;
  return facts->born_ns / 1'000'000;
}

}  // namespace

std::optional<LocalClientFile> parse_local_client_file(std::string_view text) {
  auto parsed = common::parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  LocalClientFile record;
  auto id = parsed->find("localClientId");
  if (id == parsed->end() || !id->is_string()) return std::nullopt;
  record.local_client_id = id->get<std::string>();
  if (!is_valid_local_client_id(record.local_client_id)) return std::nullopt;
  if (auto test = parsed->find("testMachine"); test != parsed->end()) {
    if (!test->is_boolean()) return std::nullopt;
    record.test_machine = test->get<bool>();
  }
  if (auto first = parsed->find("firstOpenedAtMs"); first != parsed->end() && !first->is_null()) {
    auto value = common::json_i64(*first);
    if (!value || *value < 0) return std::nullopt;
    record.first_opened_at_ms = *value;
  }
  return record;
}

common::Result<std::string> serialize_local_client_file(const LocalClientFile& record) {
  nlohmann::ordered_json json;
  json["localClientId"] = record.local_client_id;
  json["testMachine"] = record.test_machine;
  if (record.first_opened_at_ms) json["firstOpenedAtMs"] = *record.first_opened_at_ms;
  return common::try_write_json_compact(json);
}

std::optional<LocalClientFile> read_local_client_file(const std::filesystem::path& db_path) {
  auto folder = database_folder(db_path);
  if (!folder) return std::nullopt;
  auto text = detail::read_small_file(folder->get(), kLocalClientFileName, kLocalClientFileMaxBytes);
  if (!text) return std::nullopt;
  return parse_local_client_file(*text);
}

common::Result<std::string> read_or_create_local_client_id(LocalStateConnection& connection) {
  constexpr std::string_view read_sql = "SELECT value FROM settings WHERE key='local_client_id'";
  auto stored = detail::query_text(connection, read_sql);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (*stored) return std::move(**stored);
  auto inserted = detail::execute(
      connection, "INSERT INTO settings(key,value) VALUES('local_client_id',?1) ON CONFLICT(key) DO NOTHING",
      new_local_client_id());
  if (!inserted) return std::unexpected(std::move(inserted.error()));
  stored = detail::query_text(connection, read_sql);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return common::fail("local_database_failed", "local_client_id missing after insert");
  return std::move(**stored);
}

common::Result<bool> is_telemetry_test_machine(LocalStateConnection& connection) {
  auto stored = read_setting(connection, setting_keys::telemetry_test_machine);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return *stored && **stored == "1";
}

common::Result<void> sync_local_client_file(LocalStateConnection& connection,
                                            const std::filesystem::path& db_path) {
  if (db_path.parent_path().empty()) return {};
  auto usage_on = is_usage_data_on(connection);
  if (!usage_on) return std::unexpected(std::move(usage_on.error()));
  auto folder = database_folder(db_path);

  if (!*usage_on) {
    if (!folder) return {};
    auto removed = platform::remove_beneath(folder->get(), kLocalClientFileName, false);
    if (!removed && removed.error().kind() != platform::ErrorClass::not_found) {
      return common::fail("local_client_file_remove_failed", removed.error().text());
    }
    return {};
  }

  auto current = read_local_client_file(db_path);
  auto id = read_or_create_local_client_id(connection);
  if (!id) return std::unexpected(std::move(id.error()));
  LocalClientFile wanted;
  wanted.local_client_id = *id;
  if (current && current->local_client_id == *id && current->first_opened_at_ms) {
    wanted.first_opened_at_ms = current->first_opened_at_ms;
  } else if (folder) {
    wanted.first_opened_at_ms = database_created_at_ms(folder->get(), db_path);
  }
  auto test = is_telemetry_test_machine(connection);
  if (!test) return std::unexpected(std::move(test.error()));
  wanted.test_machine = *test;
  if (current && *current == wanted) return {};

  auto text = serialize_local_client_file(wanted);
  if (!text) return common::fail("local_client_file_serialize_failed", text.error().text());
  if (!folder) return common::fail("local_client_file_write_failed", "the database folder cannot be opened");
  if (auto replaced = detail::replace_file_durably(folder->get(), kLocalClientFileName, *text); !replaced) {
    return common::fail("local_client_file_write_failed", replaced.error().text());
  }
  return {};
}

std::optional<std::int64_t> install_first_opened_at(const std::filesystem::path& db_path) {
  if (auto record = read_local_client_file(db_path); record && record->first_opened_at_ms) {
    return record->first_opened_at_ms;
  }
  auto folder = database_folder(db_path);
  if (!folder) return std::nullopt;
  return database_created_at_ms(folder->get(), db_path);
}

}  // namespace quillory::local_state
