#pragma once
// The commands the dispatcher answers itself, and the process-wide flags they set. The flags
// live for the whole run, are read and written whole without a lock, and promise no ordering
// with other data: each reader decides on the flag's current value only.

#include <chrono>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "dispatch/answer_records.h"

namespace quillory::dispatch {
class Dispatcher;
}  // namespace quillory::dispatch

namespace quillory::lib {

// Whether the after-play notices are on; set at start.
bool after_play_flag();
// Whether the main window shows the chat; set at start.
bool window_shows_chat_flag();
// Takes the sign-in poll nudge, clearing it in the same step.
bool take_sign_in_poll_nudge();

// Waits out one interval of a sign-in status poll, looking at the nudge every 50 ms; true when
// a nudge (taken and cleared) cut the wait short. Several nudges before one look count as one.
bool wait_out_sign_in_poll_interval(std::chrono::milliseconds interval);

// ---- handlers ----

// Swaps `on` into the after-play flag; answers null.
common::Result<void> note_after_play(bool on);
// Swaps `shows` into the window-shows-chat flag; answers null.
common::Result<void> note_window_shows_chat(bool shows);
// Sets the sign-in poll nudge; answers null.
common::Result<void> nudge_sign_in_poll();
// {"browser": false}: the interface runs inside the desktop program, not a browser.
nlohmann::json browser_host();

// The value of the service clock offset before any service answer was measured.
inline constexpr std::int64_t kServiceClockOffsetUnmeasured = std::numeric_limits<std::int64_t>::min();
// The clock record for a service clock offset in whole seconds: {"offsetS": offset or null,
// "wrong": magnitude >= 301}.
dispatch::ClockStatus clock_status_record(std::int64_t service_clock_offset);

// Registers the commands above whose state this program has.
void register_dispatcher_commands(dispatch::Dispatcher& dispatcher);

}  // namespace quillory::lib
