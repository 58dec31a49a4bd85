#include "director/own_ai_usage.h"

#include <algorithm>
#include <iostream>
#include <string>

#include "common/json.h"
#include "local_state/connection.h"
#include "local_state/settings.h"

namespace quillory::director {

namespace {

// A window's key: (minutes, scope), absent when not an integer in the u32 range or not a text.
using WindowKey = std::pair<std::optional<std::uint32_t>, std::optional<std::string>>;

WindowKey key_of(const nlohmann::json& window) {
  WindowKey key;
  if (!window.is_object()) return key;
  if (const auto minutes = window.find("minutes"); minutes != window.end()) key.first = common::json_u32(*minutes);
  if (const auto scope = window.find("scope"); scope != window.end() && scope->is_string()) {
    key.second = scope->get<std::string>();
  }
  return key;
}

bool carried_over(const nlohmann::json& stored, std::string_view ai, const std::vector<WindowKey>& reported,
                  std::uint64_t now_seconds) {
  if (!stored.is_object()) return false;
  const WindowKey key = key_of(stored);
  if (!key.second && ai != "chatgpt") return false;
  if (std::ranges::find(reported, key) != reported.end()) return false;
  const auto resets = stored.find("resetsAt");
  if (resets == stored.end()) return false;
  const auto resets_at = common::json_u64(*resets);
  return resets_at && *resets_at > now_seconds;
}

}  // namespace

void save_own_ai_usage(TurnOutputState& state, const LimitsEvent& event) {
  nlohmann::json windows = nlohmann::json::array();
  std::vector<WindowKey> reported;
  for (const auto& window : event.windows) {
    reported.emplace_back(window.minutes, window.scope);
    windows.push_back(nlohmann::json(turn_records::write_own_ai_usage_window(window)));
  }

  const std::uint64_t now_ms = unix_time_ms();
  auto connection = local_state::open_local_state_db(state.state_database);
  if (event.ai == "chatgpt" || event.ai == "claude") {
    const std::uint64_t now_seconds = now_ms / 1000;
    std::optional<nlohmann::json> stored;
    if (connection) {
      if (auto records = local_state::read_own_ai_usage_records(*connection)) {
        stored = event.ai == "claude" ? std::move(records->first) : std::move(records->second);
      }
    }
    if (stored && stored->is_object()) {
      const auto kept = stored->find("windows");
      if (kept != stored->end() && kept->is_array()) {
        for (const auto& window : *kept) {
          if (carried_over(window, event.ai, reported, now_seconds)) windows.push_back(window);
        }
      }
    }
  }

  nlohmann::json record = nlohmann::json::object();
  record["reportedAtMs"] = now_ms;
  record["status"] = event.status ? nlohmann::json(*event.status) : nlohmann::json(nullptr);
  record["windows"] = std::move(windows);
  const common::Result<void> written = connection
                                            ? local_state::write_own_ai_usage_setting(*connection, event.ai, record)
                                            : common::Result<void>(std::unexpected(connection.error()));
  if (!written) {
    std::cerr << ("director_own_ai_usage_not_saved:" + written.error().text() + "\n");
    return;
  }
  ++state.changes;
}

}  // namespace quillory::director
