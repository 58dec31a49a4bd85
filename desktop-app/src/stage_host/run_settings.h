#pragma once
// The run settings a play call may carry beside its scene and input: render size, vsync, seed,
// frame rates, a recording to make or replay, and the profiler.

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "native/play_run_settings.h"

namespace quillory::stage_host {

inline constexpr std::uint32_t kRenderSideMax = 16384;
inline constexpr std::int64_t kSeedMagnitudeMax = 9007199254740991;  // 2^53 - 1: exact in every JSON reader
inline constexpr std::uint32_t kFrameRateMax = 1000;

// Reads the settings from the call's argument object (anything but an object counts as empty).
// Only the first faulty argument is reported, with a sentence that names it; nothing is
// written anywhere.
[[nodiscard]] common::Result<native::PlayRunSettings> parse_play_run_settings(const nlohmann::json& arguments);

}  // namespace quillory::stage_host
