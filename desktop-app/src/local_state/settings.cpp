#include "local_state/settings.h"

#include <array>

#include "common/json.h"
#include "common/text.h"
#include "local_state/detail/query.h"

namespace quillory::local_state {

namespace {

constexpr std::string_view kReadSql = "SELECT value FROM settings WHERE key=?1";
constexpr std::string_view kExistsSql = "SELECT EXISTS(SELECT 1 FROM settings WHERE key=?1)";

// The word goes into the statement text; only these fixed words can get there.
std::string_view word_text(SettingWord word) {
  switch (word) {
    case SettingWord::off: return "off";
    case SettingWord::on: return "on";
    case SettingWord::all: return "all";
    case SettingWord::manual: return "manual";
    case SettingWord::generated: return "generated";
    case SettingWord::unreadable: return "unreadable";
  }
  return "off";
}

common::Result<void> write_flag(LocalStateConnection& connection, std::string_view key,
                                bool present, SettingWord word) {
  if (present) return upsert_fixed_setting(connection, key, word);
  return delete_setting(connection, key);
}

struct UiChoice {
  std::string_view name;
  std::string_view key;
  std::vector<std::string_view> allowed;
};

const std::array<UiChoice, 3>& ui_choices() {
  static const std::array<UiChoice, 3> choices{{
      {"transcriptView", "ui_transcript_view", {"normal", "thinking", "verbose"}},
      {"gameDevNotes", "ui_game_dev_notes", {"on", "off"}},
      {"buildTips", "ui_build_tips", {"on", "off"}},
  }};
  return choices;
}

bool is_allowed(const UiChoice& choice, std::string_view value) {
  for (std::string_view allowed : choice.allowed) {
    if (allowed == value) return true;
  }
  return false;
}

common::Result<std::string_view> own_ai_usage_key(std::string_view provider) {
  if (provider == "claude") return setting_keys::own_ai_usage_claude;
  if (provider == "chatgpt") return setting_keys::own_ai_usage_chatgpt;
  return common::fail("own_ai_usage_ai_invalid");
}

int offer_rank(std::string_view state) {
  if (state == "done") return 2;
  if (state == "offer") return 1;
  return 0;
}

bool not_blank(std::string_view text) { return !common::trim_unicode_white_space(text).empty(); }

}  // namespace

// --- generic ---

common::Result<std::optional<std::string>> read_setting(LocalStateConnection& connection,
                                                        std::string_view key) {
  return detail::query_text(connection, kReadSql, key);
}

SqlResult<std::int64_t> write_setting(LocalStateConnection& connection, std::string_view key,
                                      std::string_view value) {
  return detail::execute_raw(
      connection,
      "INSERT INTO settings(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
      key, value);
}

common::Result<void> upsert_fixed_setting(LocalStateConnection& connection, std::string_view key,
                                          SettingWord word) {
  const std::string w(word_text(word));
  const std::string sql = "INSERT INTO settings(key,value) VALUES(?1,'" + w +
                          "') ON CONFLICT(key) DO UPDATE SET value='" + w + "'";
  auto ran = detail::execute(connection, sql, key);
  if (!ran) return std::unexpected(std::move(ran.error()));
  return {};
}

common::Result<void> insert_setting_if_absent(LocalStateConnection& connection, std::string_view key,
                                              SettingWord word) {
  const std::string sql = "INSERT INTO settings(key,value) VALUES(?1,'" +
                          std::string(word_text(word)) + "') ON CONFLICT(key) DO NOTHING";
  auto ran = detail::execute(connection, sql, key);
  if (!ran) return std::unexpected(std::move(ran.error()));
  return {};
}

common::Result<void> delete_setting(LocalStateConnection& connection, std::string_view key) {
  auto ran = detail::execute(connection, "DELETE FROM settings WHERE key=?1", key);
  if (!ran) return std::unexpected(std::move(ran.error()));
  return {};
}

common::Result<bool> setting_exists(LocalStateConnection& connection, std::string_view key) {
  return detail::query_bool(connection, kExistsSql, key);
}

common::Result<bool> setting_has_value(LocalStateConnection& connection, std::string_view key,
                                       SettingWord word) {
  const std::string sql = "SELECT EXISTS(SELECT 1 FROM settings WHERE key=?1 AND value='" +
                          std::string(word_text(word)) + "')";
  return detail::query_bool(connection, sql, key);
}

common::Result<std::vector<std::string>> list_settings_with_prefix(LocalStateConnection& connection,
                                                                   std::string_view prefix) {
  return detail::query_texts(connection, "SELECT value FROM settings WHERE key LIKE ?1 ORDER BY key",
                             std::string(prefix) + "%");
}

common::Result<void> clear_director_history_cleanup_markers(LocalStateConnection& connection) {
  auto ran = detail::execute(
      connection, "DELETE FROM settings WHERE key GLOB 'director-history-cleanup-pending-v1:*'");
  if (!ran) return std::unexpected(std::move(ran.error()));
  return {};
}

// --- typed ---

common::Result<bool> is_usage_data_on(LocalStateConnection& connection) {
  auto off = setting_exists(connection, setting_keys::usage_data_off);
  if (!off) return off;
  return !*off;
}

common::Result<bool> are_chat_sounds_on(LocalStateConnection& connection) {
  auto off = setting_exists(connection, setting_keys::chat_sounds_off);
  if (!off) return off;
  return !*off;
}

common::Result<void> write_chat_sounds_choice(LocalStateConnection& connection, bool on) {
  return write_flag(connection, setting_keys::chat_sounds_off, !on, SettingWord::off);
}

common::Result<bool> are_chat_notifications_on(LocalStateConnection& connection) {
  auto off = setting_exists(connection, setting_keys::chat_notifications_off);
  if (!off) return off;
  return !*off;
}

common::Result<void> write_chat_notifications_choice(LocalStateConnection& connection, bool on) {
  return write_flag(connection, setting_keys::chat_notifications_off, !on, SettingWord::off);
}

common::Result<bool> is_chat_in_window(LocalStateConnection& connection) {
  return setting_exists(connection, setting_keys::chat_in_window);
}

common::Result<void> write_chat_in_window(LocalStateConnection& connection, bool on) {
  return write_flag(connection, setting_keys::chat_in_window, on, SettingWord::on);
}

common::Result<bool> is_external_stage_access_wanted(LocalStateConnection& connection) {
  return setting_exists(connection, setting_keys::external_stage_access_wanted);
}

common::Result<void> write_external_stage_access_wanted(LocalStateConnection& connection, bool on) {
  return write_flag(connection, setting_keys::external_stage_access_wanted, on, SettingWord::on);
}

common::Result<bool> is_own_ai_demo_chosen(LocalStateConnection& connection) {
  return setting_exists(connection, setting_keys::own_ai_demo_chosen);
}

common::Result<std::string> read_close_during_turn_answer(LocalStateConnection& connection) {
  auto stored = read_setting(connection, setting_keys::close_during_turn);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (*stored && (**stored == "keep" || **stored == "quit")) return **stored;
  return std::string("ask");
}

common::Result<void> write_close_during_turn_answer(LocalStateConnection& connection,
                                                    std::string_view answer) {
  if (answer == "keep" || answer == "quit") {
    auto written = write_setting(connection, setting_keys::close_during_turn, answer);
    if (!written) return std::unexpected(map_local_database_error(written.error()));
    return {};
  }
  return delete_setting(connection, setting_keys::close_during_turn);
}

common::Result<std::string> read_save_account_offer(LocalStateConnection& connection) {
  auto stored = read_setting(connection, setting_keys::save_account_after_play);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (*stored && (**stored == "offer" || **stored == "done")) return **stored;
  return std::string("not_played");
}

common::Result<std::string> write_save_account_offer(LocalStateConnection& connection,
                                                     std::string_view value) {
  if (value != "offer" && value != "done") return common::fail("save_account_offer_invalid");
  auto current = read_save_account_offer(connection);
  if (!current) return current;
  if (offer_rank(value) <= offer_rank(*current)) return current;
  auto written = write_setting(connection, setting_keys::save_account_after_play, value);
  if (!written) return std::unexpected(map_local_database_error(written.error()));
  return std::string(value);
}

common::Result<std::optional<std::uint16_t>> read_bridge_port(LocalStateConnection& connection) {
  auto stored = read_setting(connection, setting_keys::bridge_port);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::optional<std::uint16_t>();
  std::string_view text = **stored;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::optional<std::uint16_t>();
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::optional<std::uint16_t>();
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::optional<std::uint16_t>();
  }
  if (value == 0) return std::optional<std::uint16_t>();
  return std::optional<std::uint16_t>(static_cast<std::uint16_t>(value));
}

common::Result<void> write_bridge_port(LocalStateConnection& connection, std::uint16_t port) {
  auto written = write_setting(connection, setting_keys::bridge_port, std::to_string(port));
  if (!written) return std::unexpected(map_local_database_error(written.error()));
  return {};
}

common::Result<std::optional<std::string>> read_new_games_folder(LocalStateConnection& connection) {
  return read_setting(connection, setting_keys::new_games_folder);
}

bool is_valid_own_ai_choice(std::string_view choice) {
  if (choice == "claude-code" || choice == "chatgpt") return true;
  if (choice.starts_with("plan:")) return not_blank(choice.substr(5));
  if (choice.starts_with("claude-code:")) return not_blank(choice.substr(12));
  return false;
}

common::Result<std::optional<std::string>> read_last_own_ai(LocalStateConnection& connection) {
  auto stored = read_setting(connection, setting_keys::last_own_ai);
  if (!stored) return stored;
  if (*stored && !is_valid_own_ai_choice(**stored)) return std::optional<std::string>();
  return stored;
}

common::Result<void> write_last_own_ai(LocalStateConnection& connection, std::string_view choice) {
  const std::string_view trimmed = common::trim_unicode_white_space(choice);
  if (trimmed.empty()) return delete_setting(connection, setting_keys::last_own_ai);
  if (!is_valid_own_ai_choice(trimmed)) return common::fail("last_own_ai_invalid");
  auto written = write_setting(connection, setting_keys::last_own_ai, trimmed);
  if (!written) return std::unexpected(map_local_database_error(written.error()));
  return {};
}

common::Result<std::optional<nlohmann::json>> read_own_ai_usage_record(LocalStateConnection& connection,
                                                                       std::string_view provider) {
  auto key = own_ai_usage_key(provider);
  if (!key) return std::unexpected(std::move(key.error()));
  auto stored = read_setting(connection, *key);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored) return std::optional<nlohmann::json>();
  auto parsed = common::parse_json_strict(**stored);
  if (!parsed || !parsed->is_object()) return std::optional<nlohmann::json>();
  return std::optional<nlohmann::json>(std::move(*parsed));
}

common::Result<std::pair<std::optional<nlohmann::json>, std::optional<nlohmann::json>>>
read_own_ai_usage_records(LocalStateConnection& connection) {
  auto claude = read_own_ai_usage_record(connection, "claude");
  if (!claude) return std::unexpected(std::move(claude.error()));
  auto chatgpt = read_own_ai_usage_record(connection, "chatgpt");
  if (!chatgpt) return std::unexpected(std::move(chatgpt.error()));
  return std::pair(std::move(*claude), std::move(*chatgpt));
}

common::Result<void> write_own_ai_usage_setting(LocalStateConnection& connection,
                                                std::string_view provider,
                                                const nlohmann::json& record) {
  auto key = own_ai_usage_key(provider);
  if (!key) return std::unexpected(std::move(key.error()));
  auto written = write_setting(connection, *key, common::write_json_sorted_compact(record));
  if (!written) return std::unexpected(map_local_database_error(written.error()));
  return {};
}

common::Result<nlohmann::json> read_ui_choices(LocalStateConnection& connection) {
  nlohmann::json choices = nlohmann::json::object();
  for (const UiChoice& choice : ui_choices()) {
    auto stored = read_setting(connection, choice.key);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (*stored && is_allowed(choice, **stored)) choices[std::string(choice.name)] = **stored;
  }
  return choices;
}

common::Result<void> write_ui_choice(LocalStateConnection& connection, std::string_view name,
                                     std::optional<std::string_view> value) {
  for (const UiChoice& choice : ui_choices()) {
    if (choice.name != name) continue;
    if (!value) return delete_setting(connection, choice.key);
    if (!is_allowed(choice, *value)) {
      return common::fail("ui_choice_value_invalid", std::string(name) + ":" + std::string(*value));
    }
    auto written = write_setting(connection, choice.key, *value);
    if (!written) return std::unexpected(map_local_database_error(written.error()));
    return {};
  }
  return common::fail("ui_choice_unknown", name);
}

common::Result<bool> is_director_history_cleanup_pending(LocalStateConnection& connection) {
  return setting_exists(connection, setting_keys::history_cleanup_all);
}

common::Result<bool> is_full_director_history_cleanup_pending(LocalStateConnection& connection) {
  return setting_has_value(connection, setting_keys::history_cleanup_all, SettingWord::all);
}

common::Result<std::vector<std::string>> list_chat_history_cleanup_markers(
    LocalStateConnection& connection) {
  return list_settings_with_prefix(connection, setting_keys::history_cleanup_chat_prefix);
}

common::Result<void> clear_chat_history_cleanup_marker(LocalStateConnection& connection,
                                                       std::string_view chat_id) {
  return delete_setting(connection,
                        std::string(setting_keys::history_cleanup_chat_prefix) + std::string(chat_id));
}

}  // namespace quillory::local_state
