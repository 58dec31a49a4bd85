#pragma once
// Steps of the shell around commands: the required-update fetch answer, the first-conversation
// flag, the click on a model download notice and the action of a turn notice. The steps of a
// feature module's commands live in that module.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "framework/app.h"

namespace quillory::lib {

// {"state", "totalBytes", "fetchedBytes", "reason"}: the fetch state ("unavailable",
// "fetching", "ready", "held"); counts and reason null when not known.
struct RequiredUpdateFetchAnswer {
  std::string state;
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::uint64_t> fetched_bytes;
  std::optional<std::string> reason;
};
nlohmann::ordered_json write_required_update_fetch_answer(const RequiredUpdateFetchAnswer& answer);

// The process-wide flag that the interface showed its first conversation; set once, never
// cleared, read by the launch outcome record.
void note_first_conversation_event(std::string_view event_name);
bool first_conversation_shown();

// The failure of a browser file transfer whose exchange folder cannot be resolved.
inline constexpr std::string_view kBrowserFilesUnavailable = "browser_files_unavailable";

// A click on a local-model download notice: brings the window "main" to the front with the
// focus (failures ignored) and emits "local-models:open" with {"downloadId"}.
void on_model_download_notice_clicked(const framework::AppHandle& app, const std::string& download_id);

// The action of an activated turn notice: "play" when its activation arguments are exactly
// "play", else (unreadable arguments included) "body".
std::string_view turn_notice_action(const std::optional<std::string>& activation_arguments);

}  // namespace quillory::lib
