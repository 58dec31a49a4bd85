#pragma once
// The phase of the Game screen's run for one game, read from the run host's status object.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillory::blender_agent {

// "starting", "running" or "stopped": the status's `phase`, kept as starting or running only
// when its `projectRoot` names `project_folder`; every other case is "stopped".
[[nodiscard]] std::string run_phase_for_project(const nlohmann::json& status, std::string_view project_folder);

}  // namespace quillory::blender_agent
