#include "lib/ui_watch.h"

#include <iostream>
#include <string>
#include <system_error>
#include <utility>

#include "common/thread.h"
#include "common/ui_watch_markers.h"
#include "director/ui_stall_watch.h"
#include "lib/run_events.h"

namespace quillory::lib {

void post_to_ui_thread(const framework::AppHandle& app, std::function<void()> task) {
  (void)app.run_on_main_thread(std::move(task));
}

void ui_stall_watch_thread(UiWatchContext context) {
  const runtime::UiStallEvent* event = context.event ? &*context.event : nullptr;
  std::function<bool()> keep_running =
      context.keep_running ? context.keep_running : std::function<bool()>([] { return !app_exiting(); });
  director::run_ui_stall_watch(
      [&context](std::function<void()> task) { post_to_ui_thread(context.app, std::move(task)); },
      common::read_ui_work_section, context.poll_interval, context.quiet_threshold, keep_running,
      [&context, event](const runtime::UiStallReport& report) {
        runtime::record_ui_stall(context.support_folder, event, report);
      });
  if (event != nullptr) event->reset();
  std::error_code ignored;
  std::filesystem::remove(context.support_folder / runtime::kUiStallFileName, ignored);
}

void start_ui_stall_watch(const framework::AppHandle& app, const std::filesystem::path& support_folder) {
  UiWatchContext context{app, support_folder, std::nullopt};
  if (auto event = runtime::UiStallEvent::create(app.config().identifier)) {
    context.event = std::move(*event);
  } else {
    std::cerr << ("ui_stall_flag_uncreated:" + event.error().text() + "\n");
  }
  auto thread = common::spawn_named("quillory-ui-watch",
                                    [context = std::move(context)]() mutable { ui_stall_watch_thread(std::move(context)); });
  if (!thread) {
    std::cerr << ("ui_watch_unstarted:" + thread.error().text() + "\n");
    return;
  }
  thread->detach();
}

}  // namespace quillory::lib
