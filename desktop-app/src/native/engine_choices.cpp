#include "native/engine_choices.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "common/path_text.h"
#include "local_state/settings.h"
#include "platform/process_info.h"

namespace quillory::native {
namespace {

std::mutex recorded_mutex;
std::optional<std::filesystem::path> recorded_db_path;

}  // namespace

std::string normalized_path_key(const std::filesystem::path& path) {
  if (auto resolved = platform::canonicalize_path(path.native())) return common::lossy_utf8_text(*resolved);
  return common::lossy_utf8_text(path.native());
}

common::Result<std::map<std::string, std::string>> read_engine_choices(local_state::LocalStateConnection& connection) {
  auto value = local_state::read_setting(connection, kEngineChoicesKey);
  if (!value) return common::fail("godot_engines_unreadable", value.error().text());
  std::map<std::string, std::string> choices;
  if (!*value) return choices;
  // A repeated member keeps its later value, as the parser does.
  const auto parsed = nlohmann::json::parse(**value, nullptr, false);
  if (!parsed.is_object()) return choices;
  for (const auto& [folder, engine] : parsed.items()) {
    if (!engine.is_string()) return std::map<std::string, std::string>{};
    choices.insert_or_assign(folder, engine.get<std::string>());
  }
  return choices;
}

std::optional<std::filesystem::path> lookup_project_engine_choice(local_state::LocalStateConnection& connection,
                                                                  const std::filesystem::path& folder) {
  auto choices = read_engine_choices(connection);
  if (!choices) return std::nullopt;
  const auto found = choices->find(normalized_path_key(folder));
  if (found == choices->end()) return std::nullopt;
  return std::filesystem::path(found->second);
}

std::optional<std::filesystem::path> project_engine_choice(const std::filesystem::path& folder) {
  const auto db_path = recorded_state_database_path();
  if (!db_path) return std::nullopt;
  auto connection = local_state::open_local_state_db(*db_path);
  if (!connection) return std::nullopt;
  return lookup_project_engine_choice(*connection, folder);
}

void remember_state_database_path(const std::filesystem::path& db_path) {
  std::lock_guard guard(recorded_mutex);
  if (!recorded_db_path) recorded_db_path = db_path;
}

std::optional<std::filesystem::path> recorded_state_database_path() {
  std::lock_guard guard(recorded_mutex);
  return recorded_db_path;
}

void forget_state_database_path_for_tests() {
  std::lock_guard guard(recorded_mutex);
  recorded_db_path.reset();
}

}  // namespace quillory::native
