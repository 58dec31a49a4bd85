#pragma once
// Three small records of a turn: its clock as millisecond figures, the exit code an outside
// coding agent left in a small file, and the Codex attempts added to the turn's diagnostics
// report after the turn. None of them fails its caller.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "director/turn_preparation.h"

namespace quillory::director {

inline constexpr std::size_t kAgentExitRecordMaxBytes = 1024;

// "elapsedMs" (start to now on the clock seam), "firstTextMs" and "firstActionMs" when known,
// and "<name>Ms" for every milestone: whole milliseconds from the start, 0 for a point before
// it. Keys in sorted order.
[[nodiscard]] nlohmann::json turn_timing_figures(const TurnTiming& timing);

// The integer "code" of the JSON object in the first 1,024 bytes of the file (UTF-8), when it
// fits a signed 64-bit value; none otherwise. The file is removed whatever it held.
[[nodiscard]] std::optional<std::int64_t> read_agent_exit_record(const std::filesystem::path& path);

// What is known of a turn's Codex app-server attempts.
struct CodexAttemptFacts {
  std::optional<nlohmann::json> attempts;      // the attempt records
  std::optional<std::string> unavailable;      // why attempts are unavailable
};

// Sets "codexAttempts" and/or "codexAttemptsUnavailable" in the report (a JSON object file),
// written pretty (two spaces, a final line feed) to "<name>.json.<uuid>.tmp" beside it and
// renamed over it. A report that cannot be read or is not an object is left alone; a failed
// write keeps the old report and logs "director_turn_report_codex_attempts_not_attached:<text>".
void attach_codex_attempts_to_report(const std::filesystem::path& report, const CodexAttemptFacts& facts);

}  // namespace quillory::director
