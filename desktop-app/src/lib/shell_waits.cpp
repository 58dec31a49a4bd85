#include "lib/shell_waits.h"

#include <cstdio>
#include <string>

#include "common/thread.h"

namespace quillory::lib {

namespace {

void log_not_followed(const common::ErrorText& error) {
  const std::string line = "external_stage_world_kind_not_followed:" + error.text() + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

void spawn_three_path_worker(std::shared_ptr<ExternalStageFollower> follower, std::filesystem::path project_folder,
                             std::filesystem::path second, std::filesystem::path third, WorldKindFollowStep step) {
  if (!follower || !step) return;
  {
    std::lock_guard guard(follower->mutex);
    if (follower->stopped) return;
  }
  auto thread = common::spawn_named("quillory-stage-follow", [follower, project_folder = std::move(project_folder),
                                                              second = std::move(second), third = std::move(third),
                                                              step = std::move(step)] {
    auto followed = step(follower, project_folder, second, third);
    if (!followed) log_not_followed(followed.error());
  });
  if (!thread) {
    log_not_followed(thread.error());
    return;
  }
  thread->detach();
}

}  // namespace quillory::lib
