#pragma once
// This install's client id (kept in the settings table) and its copy beside the database,
// `local-client-v1.json`, which the start-up failure report can read when the database cannot
// be opened.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "local_state/connection.h"

namespace quillory::local_state {

inline constexpr std::string_view kLocalClientFileName = "local-client-v1.json";

struct LocalClientFile {
  std::string local_client_id;
  bool test_machine = false;
  std::optional<std::int64_t> first_opened_at_ms;
  friend bool operator==(const LocalClientFile&, const LocalClientFile&) = default;
};

// Reads the record's text: a JSON object with "localClientId" (required), "testMachine"
// (optional boolean) and "firstOpenedAtMs" (optional integer or null); a repeated key fails,
// other keys are ignored. The id must be 13 to 64 bytes of ASCII letters, digits, '-' and '_'
// beginning "local_client_". None for anything else.
[[nodiscard]] std::optional<LocalClientFile> parse_local_client_file(std::string_view text);
// Compact JSON, keys in the order above; "firstOpenedAtMs" only when known.
[[nodiscard]] common::Result<std::string> serialize_local_client_file(const LocalClientFile& record);

// The record beside the database at `db_path`; none when missing or invalid. Never fails.
[[nodiscard]] std::optional<LocalClientFile> read_local_client_file(const std::filesystem::path& db_path);

// The install's id, created once ("local_client_" + UUID; a value another connection stored
// first wins).
[[nodiscard]] common::Result<std::string> read_or_create_local_client_id(LocalStateConnection& connection);
// True only when `telemetry_test_machine` holds exactly "1".
[[nodiscard]] common::Result<bool> is_telemetry_test_machine(LocalStateConnection& connection);

// Brings `local-client-v1.json` in line with the settings: removed while usage data is off,
// otherwise replaced (durably) when its id, test mark or first-opened time differ.
[[nodiscard]] common::Result<void> sync_local_client_file(LocalStateConnection& connection,
                                                          const std::filesystem::path& db_path);

// The install's first-opened time: the record's, else the database file's creation time.
[[nodiscard]] std::optional<std::int64_t> install_first_opened_at(const std::filesystem::path& db_path);

}  // namespace quillory::local_state
