#include "director/startup_records.h"

#include <atomic>
#include <iostream>

#include "common/thread.h"
#include "diagnostics/product_events.h"
#include "diagnostics/startup_timeline.h"

namespace quillory::director {

void record_app_opened(const std::filesystem::path& db_path) {
  (void)diagnostics::track_product_event(db_path, "desktop.app_opened", nlohmann::json::object());
}

void record_first_input(const framework::AppHandle&, const std::filesystem::path& db_path) {
  static std::atomic<bool> recorded{false};
  if (recorded.exchange(true)) return;
  nlohmann::json phases = nlohmann::json::array();
  for (const diagnostics::StartupPhase& phase : diagnostics::startup_phases()) {
    phases.push_back({{"name", phase.name}, {"elapsedMs", phase.elapsed_ms}});
  }
  nlohmann::json properties = {{"milestone", "main_page_finish"}, {"phases", std::move(phases)}};
  if (auto waited = diagnostics::installer_wait_ms()) properties["installerWaitMs"] = *waited;
  auto thread = common::spawn_named("", [db_path, properties = std::move(properties)] {
    (void)diagnostics::track_product_event(db_path, "desktop.startup_timing", properties);
  });
  if (thread) thread->detach();
}

std::function<void(const std::filesystem::path&, const std::filesystem::path&)> deleted_chat_leftover_sweep() {
  return {};
}

}  // namespace quillory::director
