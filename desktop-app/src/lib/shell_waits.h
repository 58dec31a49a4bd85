#pragma once
// The shell's part of the external stage: the background step that makes the stage follow a
// project's world kind. (The bounded waits and the exit drain of engine children that other
// subsystems call live lower down: runtime/shell_waits.h and runtime/engine_children.h.)

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "common/result.h"

namespace quillory::lib {

// The shared state of the stage follower; `stopped` is set by the stage when it stops
// following.
struct ExternalStageFollower {
  std::mutex mutex;
  bool stopped = false;
};

// One follow step: the follower state, the project folder and two further paths.
using WorldKindFollowStep = std::function<common::Result<void>(const std::shared_ptr<ExternalStageFollower>&,
                                                               const std::filesystem::path& project_folder,
                                                               const std::filesystem::path& second,
                                                               const std::filesystem::path& third)>;

// Unless the follower is stopped, runs `step` once with copies of the paths on a detached thread
// of its own; a failed step is written as "external_stage_world_kind_not_followed:<error>". A
// thread the system refuses is written the same way, and the program goes on.
void spawn_three_path_worker(std::shared_ptr<ExternalStageFollower> follower, std::filesystem::path project_folder,
                             std::filesystem::path second, std::filesystem::path third, WorldKindFollowStep step);

}  // namespace quillory::lib
