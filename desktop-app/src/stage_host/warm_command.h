#pragma once
// One harmless run of an installed executable so that the system has it loaded and scanned
// before a first turn needs it.

#include <chrono>
#include <string>

#include "common/result.h"
#include "platform/child_process.h"

namespace quillory::stage_host {

inline constexpr std::chrono::seconds kWarmCommandLimit{120};
inline constexpr std::chrono::milliseconds kWarmCommandPoll{50};

// Runs `command` in `working_folder` with null standard streams, in a process group of its own,
// asking every 50 ms whether it ended. Errors: "spawn_failed:<kind>",
// "wait_failed:<kind>" (the child is killed and reaped), "exit_<code>", "timed_out" (the whole
// group is killed and reaped once `limit` passed).
[[nodiscard]] common::Result<void> run_warm_command(platform::ChildSpec command, const std::string& working_folder,
                                                    std::chrono::milliseconds limit = kWarmCommandLimit);

}  // namespace quillory::stage_host
