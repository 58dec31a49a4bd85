#include "local_state/startup.h"

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "common/text.h"
#include "local_state/detail/files.h"
#include "platform/clock.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"

namespace quillory::local_state {

namespace {

// The schema version stored in the file, or none when the file cannot be looked into. A newer
// database has its log flushed into the main file (and the log emptied) through the probe, so
// the files moved aside stay whole even if a later rename fails.
std::optional<std::int64_t> probe_schema_version(const std::filesystem::path& path) {
  auto probe = Database::open(path.native(), kLocalStateOpenFlags);
  if (!probe) return std::nullopt;
  auto version = probe->user_version();
  if (!version) return std::nullopt;
  if (*version > kLocalStateSchemaVersion) {
    (void)probe->execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
  }
  return *version;
}

std::int64_t unix_ms_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             platform::clock().wall_now().time_since_epoch())
      .count();
}

}  // namespace

common::Result<StartupLocalStateDb> open_local_state_db_for_startup(const std::filesystem::path& path) {
  std::optional<RetiredLocalDatabase> retired;
  const std::string file_name = path.filename().native();
  const std::filesystem::path parent =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::error_code absolute_error;
  const std::filesystem::path absolute_parent = std::filesystem::absolute(parent, absolute_error);
  auto folder = detail::open_folder(absolute_parent);
  std::optional<std::int64_t> version;
  if (!absolute_error && folder && !file_name.empty() &&
      platform::read_file_facts_beneath(folder->get(), file_name).has_value()) {
    version = probe_schema_version(path);
  }

  if (version && *version > kLocalStateSchemaVersion) {
    if (file_name.empty() || !common::is_valid_utf8(file_name)) return common::fail("local_database_path_invalid");
    const std::string retired_name =
        file_name + ".retired-schema-" + std::to_string(*version) + "-" + std::to_string(unix_ms_now());
    std::vector<std::string> moved;
    for (const char* suffix : {"-wal", "-shm", ""}) {
      const std::string source = file_name + suffix;
      if (!platform::read_file_facts_beneath(folder->get(), source)) continue;
      auto renamed =
          platform::rename_beneath(folder->get(), source, folder->get(), retired_name + suffix, false);
      if (!renamed) {
        // Put back what was already moved, so the newer release finds its files together.
        common::ErrorText error("local_database_retire_failed", renamed.error().text());
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
          auto restored = platform::rename_beneath(folder->get(), retired_name + *it, folder->get(),
                                                   file_name + *it, true);
          if (!restored) error.append(";restore_failed=" + restored.error().text());
        }
        return std::unexpected(std::move(error));
      }
      moved.emplace_back(suffix);
    }
    retired = RetiredLocalDatabase{path.parent_path() / retired_name, *version};
  }

  auto connection = open_local_state_db(path);
  if (!connection) return std::unexpected(std::move(connection.error()));
  return StartupLocalStateDb{std::move(*connection), std::move(retired)};
}

}  // namespace quillory::local_state
