#include "runtime/desktop_presence.h"

#include <utility>

namespace quillory::runtime {

namespace {

struct PresenceSlot {
  std::mutex mutex;
  std::shared_ptr<DesktopPresenceWatch> watch;
};

PresenceSlot& presence_slot() {
  static PresenceSlot* slot = new PresenceSlot();  // kept until the process ends
  return *slot;
}

}  // namespace

std::uint8_t desktop_presence_state() {
  auto& slot = presence_slot();
  std::lock_guard guard(slot.mutex);
  return slot.watch ? slot.watch->run_mode : kPresenceNotArmed;
}

std::shared_ptr<DesktopPresenceWatch> replace_desktop_presence_watch(std::shared_ptr<DesktopPresenceWatch> watch) {
  auto& slot = presence_slot();
  std::lock_guard guard(slot.mutex);
  return std::exchange(slot.watch, std::move(watch));
}

std::shared_ptr<DesktopPresenceWatch> take_desktop_presence_watch() { return replace_desktop_presence_watch(nullptr); }

std::shared_ptr<DesktopPresenceWatch> current_desktop_presence_watch() {
  auto& slot = presence_slot();
  std::lock_guard guard(slot.mutex);
  return slot.watch;
}

bool is_armed_desktop_presence_watch(const DesktopPresenceWatch* watch) {
  auto& slot = presence_slot();
  std::lock_guard guard(slot.mutex);
  return watch != nullptr && slot.watch.get() == watch;
}

}  // namespace quillory::runtime
