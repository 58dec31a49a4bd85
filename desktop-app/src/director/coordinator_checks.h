#pragma once
// Small pure checks of the coordinator's records that the envelope handling and the failure
// mapping share, and the failure a turn carries.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "turn_records/chat_content.h"
#include "turn_records/envelopes.h"
#include "turn_records/live_state.h"

namespace quillory::director {

// ---- character classes ----

// Text characters: anything but U+0000..U+001F other than tab and line feed, and U+007F..U+009F.
bool is_text_characters(std::string_view text);
// A code point below U+0020 (tab and line feed allowed when asked) or from U+007F to U+009F.
bool has_control_character(std::string_view text, bool allow_tab_and_line_feed);
bool is_utf8(std::string_view text);
// Nothing but Unicode white space.
bool is_unicode_blank(std::string_view text);
// 1 to `max` bytes: a-z first, then a-z, 0-9 or "_".
bool is_word(std::string_view text, std::size_t max);
// 1 to 160 bytes of ASCII letters, digits, "-", ".", ":" or "_".
bool is_call_id(std::string_view text);

// At most 24576 bytes of text characters (an empty text passes).
bool check_tool_diff_text(std::string_view text);
bool check_tool_run_errors(const turn_records::CoordinatorRunErrorsEnvelope& errors);
bool check_coordinator_agent_envelope(const turn_records::CoordinatorAgentEnvelope& agent);
turn_records::AgentActivity convert_coordinator_agent_envelope(const turn_records::CoordinatorAgentEnvelope& agent);

// ---- the failure line and stream faults ----

// One line of the coordinator's captured standard error: at most 1,048,576 bytes, no carriage
// return, UTF-8, and a JSON object whose `event` is "local_desktop_director_turn_failed".
bool is_coordinator_failure_line(std::string_view line);
bool is_known_failure_phase(std::string_view phase);
// Exactly 24 bytes of the form 2026-01-02T03:04:05.678Z (digit positions and separators only).
bool is_retry_at_utc(std::string_view text);
// "unexpected_" and the lower-cased error code or name of the last error line among the last 64
// lines ("TypeError: ...", "SystemError [ERR_X]: ..."), or none.
std::optional<std::string> describe_coordinator_last_line(std::string_view output);

// The JSON value of a silence evidence (present keys only, sorted), or none when one of its
// five texts is not 1 to 80 of ASCII letters, digits, "-", ".", "/" and "_".
std::optional<nlohmann::json> silence_evidence_json(const turn_records::CoordinatorSilenceEvidence& silence);

// What a failed turn carries.
struct DirectorFailure {
  std::string code;
  std::optional<std::string> diagnostic;
  std::optional<std::string> phase;
  std::optional<std::string> retry_at;
  std::optional<nlohmann::json> silence;
  bool close = false;
  std::uint8_t checkpoint = 12;
  friend bool operator==(const DirectorFailure&, const DirectorFailure&) = default;
};

// "local_director_unavailable" with `fault` as its diagnostic and phase "after_coordinator";
// writes one line about the captured output to the standard error log.
DirectorFailure coordinator_stream_fault_failure(std::string_view output, std::string_view fault);

}  // namespace quillory::director
