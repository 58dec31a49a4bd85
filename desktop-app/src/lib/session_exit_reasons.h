#pragma once
// Why the previous run ended, when it left its running-session record behind: the old process
// is looked at (still running? the same process as recorded?) and the program's own fault
// records around the time it was last seen alive are searched. This platform keeps no system
// event log the program could read, and a process that is not our child leaves no readable
// exit code, so those facts are never claimed.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "diagnostics/session_records.h"

namespace quillory::lib {

// How long a previous process that still runs is waited for before "quit_unfinished".
inline constexpr std::int64_t kPreviousExitWaitMs = 60'000;

// Fills `props` (only when it is a JSON object; existing keys are replaced) with what is known
// of how the previous run ended: "reason", "waitedSeconds", "windowsRecord", "exceptionCode",
// "exceptionModule", "exceptionOffset". True when the properties should be kept; false when
// the previous run is known to have ended cleanly. May block up to 60 s (waits through
// platform::clock()), so callers run it off the event-loop thread.
[[nodiscard]] bool explain_previous_exit(nlohmann::json& props, const diagnostics::RunningRecord& previous);

// The current system time in milliseconds since 1970 is diagnostics::now_unix_ms().

// Insert `value` under `key` when, and only when, `target` is a JSON object.
void insert_text_if_object(nlohmann::json& target, std::string_view key, std::string value);
void insert_borrowed_text_if_object(nlohmann::json& target, std::string_view key, std::string_view value);

}  // namespace quillory::lib
