#include "path_policy/play_focus.h"

#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "path_policy/replace_write.h"
#include "platform/clock.h"
#include "platform/process_info.h"

namespace quillory::path_policy {

namespace {

constexpr std::chrono::nanoseconds kPassInterval{16000000};

std::mutex g_slot_mutex;
PlayFocusStopToken g_slot;

enum class Liveness { running, ended, unknown };

// Whether the game still runs, through a pidfd held for the whole watch.
class GameProcess {
 public:
  explicit GameProcess(std::uint32_t pid) : pid_(pid) {}
  Liveness check() {
    if (!pidfd_) {
      auto opened = platform::open_process(pid_);
      if (!opened) {
        return platform::is_no_such_process(opened.error()) ? Liveness::ended : Liveness::unknown;
      }
      pidfd_ = std::move(*opened);
    }
    auto ended = platform::process_has_ended(pidfd_.get());
    if (!ended) return Liveness::unknown;
    return *ended ? Liveness::ended : Liveness::running;
  }

 private:
  std::uint32_t pid_;
  platform::UniqueFd pidfd_;
};

void write_focus_record(std::string_view project_path, bool focused) {
  auto root = open_project_root(project_path);
  if (!root) {
    std::cerr << ("play_focus_unwritten:" + root.error().text() + "\n");
    return;
  }
  const std::string text = focused ? R"({"focused":true})" : R"({"focused":false})";
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (project_rooted_content_equals(*root, kPlayFocusPath, bytes)) return;
  auto written = project_rooted_write(*root, kPlayFocusPath, bytes);
  if (!written) std::cerr << ("play_focus_unwritten:" + written.error().text() + "\n");
}

bool is_valid_target(const platform::ScreenRect& rect) { return rect.right > rect.left && rect.bottom > rect.top; }

}  // namespace

void watch_play_focus(std::string_view project_path, std::uint32_t process_id, const PlayFocusStopToken& stop,
                      platform::FocusProbe& probe) {
  if (process_id == 0 || process_id == 1) return;
  GameProcess game(process_id);
  std::optional<bool> last_written;
  bool clipping = false;
  for (;;) {
    if (game.check() == Liveness::ended) break;
    platform::FocusReading reading = probe.read(process_id);
    if (reading.focus != platform::FocusOwner::unknown) {
      const bool focused = reading.focus == platform::FocusOwner::game;
      if (last_written != focused) {
        write_focus_record(project_path, focused);
        last_written = focused;
      }
    }
    std::optional<platform::ScreenRect> target = reading.capture_target;
    if (reading.focus == platform::FocusOwner::unknown || !target || !is_valid_target(*target)) {
      if (clipping) {
        probe.release_cursor_clip();
        clipping = false;
      }
    } else {
      std::optional<platform::ScreenRect> current = probe.current_clip();
      if (!current || *current != *target) {
        if (probe.clip_cursor(*target)) clipping = true;
      }
    }
    platform::clock().sleep_for(kPassInterval);
    if (stop && stop->load()) break;
  }
  if (clipping) probe.release_cursor_clip();
}

void stop_play_focus_watch() {
  PlayFocusStopToken token;
  {
    std::lock_guard lock(g_slot_mutex);
    token = std::move(g_slot);
    g_slot.reset();
  }
  if (token) token->store(true);
}

PlayFocusStopToken replace_play_focus_token() {
  stop_play_focus_watch();
  auto token = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(g_slot_mutex);
  g_slot = token;
  return token;
}

}  // namespace quillory::path_policy
