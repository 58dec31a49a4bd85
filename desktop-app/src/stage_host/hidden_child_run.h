#pragma once
// One prepared child program run to its end without a window and without waiting for ever:
// the runtime warm-up's short preparatory runs.

#include <chrono>
#include <string>

#include "common/result.h"
#include "platform/child_process.h"

namespace quillory::stage_host {

inline constexpr std::chrono::seconds kHiddenChildLimit{120};
inline constexpr std::chrono::milliseconds kHiddenChildPoll{50};
// Below the program's own priority, so a preparatory run never competes with the interface.
inline constexpr int kHiddenChildNiceIncrement = 10;

// Runs `command` in `working_folder` with null standard streams, in a process group of its own
// and ten nice steps below the program, asking on the program's clock every 50 ms whether it
// ended (the first time right after the start). Errors: "spawn_failed:<kind>",
// "wait_failed:<kind>" (the child is killed and reaped), "exit_<code>" (a death by signal N
// reads as exit code 128 + N), "timed_out" (the whole group is killed and reaped once `limit`
// passed). The kinds are the system error's class names ("not_found", "access_denied", ...).
[[nodiscard]] common::Result<void> run_hidden_child_bounded(platform::ChildSpec command,
                                                            const std::string& working_folder,
                                                            std::chrono::milliseconds limit = kHiddenChildLimit);

}  // namespace quillory::stage_host
