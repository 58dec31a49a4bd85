#pragma once
// A stall of the coordinator (a silence it reports) is counted, never acted on: one product
// event per stall, telling a Blender step that still works from one that hangs.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "director/turn_output_state.h"

namespace quillory::director {

inline constexpr std::uint64_t kBlenderWorkingIdleMs = 60'000;

// Records "desktop.director_turn_stalled" with the stall's silence evidence (a JSON object as
// the stall event carries it); nothing without a product event target. Leaves the turn, its
// chat and its change counter alone.
void check_turn_stall(const TurnOutputState& state, std::uint64_t after_ms, const nlohmann::json& silence);

}  // namespace quillory::director
