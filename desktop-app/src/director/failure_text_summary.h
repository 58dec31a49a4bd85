#pragma once
// Two small diagnostics of the coordinator that the turn body attaches to its reports: what the
// coordinator's standard error says about an unexpected end (without recording the text
// itself), and its silence evidence aged to the moment of the report.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "turn_records/live_state.h"

namespace quillory::director {

// The file name that marks the coordinator script's frames in a stack trace, with the colon
// before the line number.
inline constexpr std::string_view kCoordinatorScriptMarker = "localDesktopCoordinator.mjs:";

struct CoordinatorFailureSummary {
  std::optional<std::string> code;      // "unexpected_" + a word, from the last error line
  std::optional<std::string> crash_at;  // "<line>:<column>" in the coordinator script
  bool failure_event_seen = false;      // some line is the coordinator's own failure report
  friend bool operator==(const CoordinatorFailureSummary&, const CoordinatorFailureSummary&) = default;
};

// Reads the coordinator's standard error. The crash place comes from the last error line among
// the last 64 lines ("TypeError: ...", "Error [ERR_X]: ...") and the first frame after it that
// names the coordinator script with a line of 1 to 7 digits and a column of 1 to 9; frames of
// other modules are passed over, and anything but a frame line after the error line ends the
// search without a place.
[[nodiscard]] CoordinatorFailureSummary summarize_coordinator_failure_text(std::string_view text);

// The live state's silence evidence grown by the time since the coordinator took it, as its
// JSON value; none when one of its texts is refused.
[[nodiscard]] std::optional<nlohmann::json> aged_silence_evidence_json(const turn_records::CoordinatorTurnLiveState& live,
                                                                       std::uint64_t now_ms);

}  // namespace quillory::director
