#pragma once
// What a turn pipe connection settled about one request before the request handler runs it:
// who is calling (for the game-run slot), an answer already decided (a refusal from the claim
// or the run check) and members to add to the request's params.

#include <optional>

#include <nlohmann/json.hpp>

#include "stage_host/project_path_locks.h"

namespace quillory::stage_host {

struct AdmissionResult {
  // The caller as the lock table knows it; none when the request needed no admission.
  std::optional<PathLockHolder> holder;
  // A tool result to answer instead of running the tool.
  std::optional<nlohmann::json> ready_refusal;
  // Members added to the request's params before the tool runs (an object, usually empty).
  nlohmann::json params_additions = nlohmann::json::object();
};

}  // namespace quillory::stage_host
