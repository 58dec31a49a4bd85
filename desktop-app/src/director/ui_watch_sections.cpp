#include "director/ui_watch_sections.h"

#include <mutex>

#include "director/startup_hooks.h"
#include "platform/clock.h"

namespace quillory::director {

namespace {

// Each slot has its own lock; no caller holds both at once.
struct Slot {
  std::mutex mutex;
  std::optional<UiSectionMarker> marker;
};

Slot& current_slot() {
  static Slot slot;
  return slot;
}

Slot& finished_slot() {
  static Slot slot;
  return slot;
}

}  // namespace

UiSectionEntry enter_ui_watch_section(std::string_view label) {
  if (!is_ui_thread()) return {};
  UiSectionMarker now{label, platform::clock().now()};
  Slot& slot = current_slot();
  std::lock_guard guard(slot.mutex);
  UiSectionEntry entry{true, slot.marker};
  slot.marker = now;
  return entry;
}

std::optional<UiSectionMarker> put_back_ui_section(std::optional<UiSectionMarker> previous) {
  Slot& slot = current_slot();
  std::lock_guard guard(slot.mutex);
  std::optional<UiSectionMarker> replaced = slot.marker;
  slot.marker = previous;
  return replaced;
}

void note_finished_ui_section(UiSectionMarker finished) {
  Slot& slot = finished_slot();
  std::lock_guard guard(slot.mutex);
  slot.marker = finished;
}

std::optional<UiSectionMarker> current_ui_section() {
  Slot& slot = current_slot();
  std::lock_guard guard(slot.mutex);
  return slot.marker;
}

std::optional<UiSectionMarker> last_finished_ui_section() {
  Slot& slot = finished_slot();
  std::lock_guard guard(slot.mutex);
  return slot.marker;
}

}  // namespace quillory::director
