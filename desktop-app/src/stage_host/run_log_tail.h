#pragma once
// The end of a run's log beneath the game root, for the play and last-run answers: bounded so a
// huge log never floods an agent, with the line of the whole file the tail begins on.

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "path_policy/project_root.h"

namespace quillory::stage_host {

inline constexpr std::uint64_t kRunLogTailBytes = 1048576;
inline constexpr std::size_t kRunLogChunkBytes = 131072;
inline constexpr std::size_t kRunLogKeptMaxBytes = 2097152;
inline constexpr std::string_view kLastRunLogPath = ".quillory/last-run.log";

// Adds `exists`, and when read `logText` and `firstLine`, or `logUnreadable`, to `fields`.
// With `started_after_ns` (nanoseconds since the epoch), a log last written earlier belongs to
// an older run and counts as absent. Never fails.
void read_run_log_tail(const path_policy::ProjectRoot& game_root, std::string_view relative_path,
                       std::optional<std::int64_t> started_after_ns, nlohmann::json& fields);

}  // namespace quillory::stage_host
