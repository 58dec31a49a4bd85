#include "lib/presence_watch.h"

#include <cstdio>
#include <string>

#include "common/thread.h"
#include "stage_host/global_claim_flag.h"
#include "lib/app_state.h"
#include "native/desktop_presence_watch.h"
#include "platform/clock.h"

namespace quillory::lib {

namespace {

void write_line(const std::string& line) {
  const std::string out = line + "\n";
  std::fputs(out.c_str(), stderr);
}

}  // namespace

void arm_desktop_presence_watch(const framework::AppHandle& app, std::uint8_t run_mode) {
  auto state = try_app_state(app);
  arm_desktop_presence_watch_from(state.get(), run_mode);
}

void arm_desktop_presence_watch_from(const AppState* state, std::uint8_t run_mode) {
  native::end_desktop_presence_watch(runtime::kPresenceEndReplaced);
  if (run_mode != runtime::kPresenceModePlay) stage_host::flag_current_global_claim();
  if (state == nullptr) {
    write_line("desktop_presence_watch_unarmed:app_state_missing");
    return;
  }
  auto watch = std::make_shared<runtime::DesktopPresenceWatch>();
  watch->db_path = state->db_path;
  watch->resource_dir = state->resource_dir;
  watch->support_dir = state->support_dir;
  watch->armed_at = platform::clock().now();
  watch->armed_at_wall = platform::clock().wall_now();
  watch->phase = 2;
  watch->run_mode = run_mode;
  // A watch armed by another run start in the meantime gives way like the one ended above.
  if (auto displaced = runtime::replace_desktop_presence_watch(watch)) {
    (void)native::mark_desktop_presence_watch_ended(*displaced, runtime::kPresenceEndReplaced);
  }
  auto thread = common::spawn_named("quillory-desktop-presence",
                                    [watch]() mutable { native::run_desktop_presence_watch(std::move(watch)); });
  if (!thread) {
    write_line("desktop_presence_watch_spawn_failed:" + thread.error().text());
    return;
  }
  thread->detach();
}

}  // namespace quillory::lib
