#include "native/leftover_sweep.h"

#include <iostream>

#include "common/thread.h"
#include "platform/clock.h"

namespace quillory::native {

void start_leftover_sweep(const std::filesystem::path& db_path, const std::filesystem::path& support_folder,
                          LeftoverSweep sweep) {
  if (!sweep) {
    std::cerr << "deleted_chat_leftovers_sweep_not_built\n";
    return;
  }
  auto thread = common::spawn_named("quillory-leftover-sweep", [db_path, support_folder, sweep = std::move(sweep)] {
    platform::clock().sleep_for(kLeftoverSweepDelay);
    sweep(db_path, support_folder);
  });
  if (!thread) {
    std::cerr << ("deleted_chat_leftovers_sweep_thread_failed:" + thread.error().text() + "\n");
    return;
  }
  thread->detach();
}

}  // namespace quillory::native
