#pragma once
// Two quiet calls to the Quillory service made off the interface thread: the install-page
// handshake, which tells whether the install page may be skipped, and the game activity report
// of a project; and the thread that reports a game as worked on while a turn runs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/channel.h"
#include "common/result.h"

namespace quillory::director {

enum class GameActivityKind : std::uint8_t { turn, agent_step, play, own_play, active };

// "turn", "agent_step", "play", "own_play", "active".
[[nodiscard]] std::string_view game_activity_kind_text(GameActivityKind kind);

// Asks the service (GET "/v1/desktop/install-page?dk=" + the download key, 5 s) whether the
// install page may be skipped; on a 2xx answer with "skipPage" true, stores the settings row
// "install_handshake_opened" = "download_key". True only when both happened; without a
// download key nothing is sent.
[[nodiscard]] bool complete_install_handshake(const std::filesystem::path& db_path);

// Tells the service (POST "/v1/local-client/game-activity", 8 s, the session credential as the
// bearer) that the project saw this kind of activity. Errors, checked in this order:
// "usage_data_off" (nothing read or sent), the credential store's text, "signed_out", the
// project root's and identity's texts, the service URL's text, "client_failed:" + detail,
// "request_failed", "http_" + status. The answer's body is not read.
[[nodiscard]] common::Result<void> report_game_activity(const std::filesystem::path& db_path,
                                                        const std::filesystem::path& project_folder,
                                                        GameActivityKind kind);

// Sending on it, or dropping it, ends the activity thread.
using GameActivityStop = common::OneshotSender<bool>;

// Starts "quillory-game-activity-turn", which reports the game "active" at once and then every
// 30 s of the program clock until stopped; a failed report is one stderr line
// "game_activity_not_reported:active:" + the error. A thread that cannot start is one stderr
// line "game_activity_thread_failed:" + the error, and nothing is answered.
[[nodiscard]] std::optional<GameActivityStop> start_turn_game_activity_thread(std::filesystem::path db_path,
                                                                             std::filesystem::path game_folder);

}  // namespace quillory::director
