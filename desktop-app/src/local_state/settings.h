#pragma once
// The settings table: key/value text rows. Generic reads and writes, and one typed operation
// per preference key. An absent key always means the key's default.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "local_state/connection.h"

namespace quillory::local_state {

// Keys read or written by the state database's own operations.
namespace setting_keys {
inline constexpr std::string_view usage_data_off = "usage_data_off";
inline constexpr std::string_view chat_sounds_off = "chat_sounds_off";
inline constexpr std::string_view chat_notifications_off = "chat_notifications_off";
inline constexpr std::string_view chat_in_window = "chat_in_window";
inline constexpr std::string_view external_stage_access_wanted = "external_stage_access_wanted";
inline constexpr std::string_view own_ai_demo_chosen = "own_ai_demo_chosen";
inline constexpr std::string_view close_during_turn = "close_during_turn";
inline constexpr std::string_view save_account_after_play = "save_account_after_play";
inline constexpr std::string_view bridge_port = "bridge_port_v1";
inline constexpr std::string_view new_games_folder = "new_games_folder";
inline constexpr std::string_view last_own_ai = "last_own_ai";
inline constexpr std::string_view own_ai_usage_claude = "own_ai_usage_claude";
inline constexpr std::string_view own_ai_usage_chatgpt = "own_ai_usage_chatgpt";
inline constexpr std::string_view developer_permission_mode = "developer.permission_mode";
inline constexpr std::string_view telemetry_test_machine = "telemetry_test_machine";
inline constexpr std::string_view local_client_id = "local_client_id";
inline constexpr std::string_view chat_title_source_prefix = "chat-title-source-v1:";
inline constexpr std::string_view history_cleanup_all = "director-history-cleanup-pending-v1:all";
inline constexpr std::string_view history_cleanup_chat_prefix = "director-history-cleanup-pending-v1:chat:";
}  // namespace setting_keys

// The fixed words that writes put into the statement text itself.
enum class SettingWord { off, on, all, manual, generated, unreadable };

// --- generic operations ---

// "SELECT value FROM settings WHERE key=?1": the value, or none.
[[nodiscard]] common::Result<std::optional<std::string>> read_setting(LocalStateConnection& connection,
                                                                      std::string_view key);
// Upserts one row; gives the number of changed rows (1) or SQLite's error for the caller to map.
[[nodiscard]] SqlResult<std::int64_t> write_setting(LocalStateConnection& connection,
                                                    std::string_view key, std::string_view value);
// The upsert with a fixed word for both the insert and the update.
[[nodiscard]] common::Result<void> upsert_fixed_setting(LocalStateConnection& connection,
                                                        std::string_view key, SettingWord word);
// Inserts the fixed word only when the key has no row; an existing row keeps its value.
[[nodiscard]] common::Result<void> insert_setting_if_absent(LocalStateConnection& connection,
                                                            std::string_view key, SettingWord word);
// Deleting a missing row is no error.
[[nodiscard]] common::Result<void> delete_setting(LocalStateConnection& connection,
                                                  std::string_view key);
[[nodiscard]] common::Result<bool> setting_exists(LocalStateConnection& connection,
                                                  std::string_view key);
// True only for a row whose value is exactly the word.
[[nodiscard]] common::Result<bool> setting_has_value(LocalStateConnection& connection,
                                                     std::string_view key, SettingWord word);
// Values of the keys that begin with `prefix` (a LIKE pattern: ASCII letters match in any case,
// "_" and "%" act as wildcards), in ascending key order.
[[nodiscard]] common::Result<std::vector<std::string>> list_settings_with_prefix(
    LocalStateConnection& connection, std::string_view prefix);
// Removes the all-chats marker and every chat marker of the director history clean-up.
[[nodiscard]] common::Result<void> clear_director_history_cleanup_markers(LocalStateConnection& connection);

// --- typed operations ---

[[nodiscard]] common::Result<bool> is_usage_data_on(LocalStateConnection& connection);
[[nodiscard]] common::Result<bool> are_chat_sounds_on(LocalStateConnection& connection);
[[nodiscard]] common::Result<void> write_chat_sounds_choice(LocalStateConnection& connection, bool on);
[[nodiscard]] common::Result<bool> are_chat_notifications_on(LocalStateConnection& connection);
[[nodiscard]] common::Result<void> write_chat_notifications_choice(LocalStateConnection& connection,
                                                                   bool on);
[[nodiscard]] common::Result<bool> is_chat_in_window(LocalStateConnection& connection);
[[nodiscard]] common::Result<void> write_chat_in_window(LocalStateConnection& connection, bool on);
[[nodiscard]] common::Result<bool> is_external_stage_access_wanted(LocalStateConnection& connection);
[[nodiscard]] common::Result<void> write_external_stage_access_wanted(LocalStateConnection& connection,
                                                                      bool on);
[[nodiscard]] common::Result<bool> is_own_ai_demo_chosen(LocalStateConnection& connection);

// "ask", "keep" or "quit" ("ask" unless the row holds exactly "keep" or "quit").
[[nodiscard]] common::Result<std::string> read_close_during_turn_answer(LocalStateConnection& connection);
// "keep" or "quit" is stored; any other text, "ask" included, removes the row.
[[nodiscard]] common::Result<void> write_close_during_turn_answer(LocalStateConnection& connection,
                                                                  std::string_view answer);

// "not_played", "offer" or "done".
[[nodiscard]] common::Result<std::string> read_save_account_offer(LocalStateConnection& connection);
// Moves the offer forward only ("offer" or "done", else "save_account_offer_invalid"); gives
// the state afterwards.
[[nodiscard]] common::Result<std::string> write_save_account_offer(LocalStateConnection& connection,
                                                                   std::string_view value);

// The stored port: optional "+", ASCII digits, 1 to 65535; anything else reads as none.
[[nodiscard]] common::Result<std::optional<std::uint16_t>> read_bridge_port(LocalStateConnection& connection);
[[nodiscard]] common::Result<void> write_bridge_port(LocalStateConnection& connection, std::uint16_t port);

[[nodiscard]] common::Result<std::optional<std::string>> read_new_games_folder(LocalStateConnection& connection);

// "claude-code", "chatgpt", or "plan:" / "claude-code:" followed by a text that is not blank.
[[nodiscard]] bool is_valid_own_ai_choice(std::string_view choice);
[[nodiscard]] common::Result<std::optional<std::string>> read_last_own_ai(LocalStateConnection& connection);
// Trims the choice; empty deletes the row; an invalid choice gives "last_own_ai_invalid".
[[nodiscard]] common::Result<void> write_last_own_ai(LocalStateConnection& connection,
                                                     std::string_view choice);

// Provider "claude" or "chatgpt" (else "own_ai_usage_ai_invalid"); the stored record when it is
// a JSON object, else none.
[[nodiscard]] common::Result<std::optional<nlohmann::json>> read_own_ai_usage_record(
    LocalStateConnection& connection, std::string_view provider);
// Claude's record, then ChatGPT's.
[[nodiscard]] common::Result<std::pair<std::optional<nlohmann::json>, std::optional<nlohmann::json>>>
read_own_ai_usage_records(LocalStateConnection& connection);
[[nodiscard]] common::Result<void> write_own_ai_usage_setting(LocalStateConnection& connection,
                                                              std::string_view provider,
                                                              const nlohmann::json& record);

// An object with a member per interface choice whose stored value is one of its allowed values.
[[nodiscard]] common::Result<nlohmann::json> read_ui_choices(LocalStateConnection& connection);
// Writes one interface choice by its interface name; no value returns it to its default.
[[nodiscard]] common::Result<void> write_ui_choice(LocalStateConnection& connection,
                                                   std::string_view name,
                                                   std::optional<std::string_view> value);

// Either value of the all-chats clean-up marker.
[[nodiscard]] common::Result<bool> is_director_history_cleanup_pending(LocalStateConnection& connection);
// Only the value "all" of that marker.
[[nodiscard]] common::Result<bool> is_full_director_history_cleanup_pending(LocalStateConnection& connection);
// The chat ids of the per-chat clean-up markers, in key order.
[[nodiscard]] common::Result<std::vector<std::string>> list_chat_history_cleanup_markers(
    LocalStateConnection& connection);
[[nodiscard]] common::Result<void> clear_chat_history_cleanup_marker(LocalStateConnection& connection,
                                                                     std::string_view chat_id);

}  // namespace quillory::local_state
