#include "common/ui_watch_markers.h"

#include <mutex>
#include <utility>

#include "platform/clock.h"
#include "platform/process_info.h"

namespace quillory::common {

namespace {

// Each slot has its own lock, held for one copy or swap; no caller holds two at once.
template <class Marker>
struct Slot {
  std::mutex mutex;
  std::optional<Marker> marker;
};

std::mutex identity_mutex;
std::optional<UiThreadIdentity> identity;
thread_local bool marked_here = false;

Slot<UiSectionMarker>& current_slot() {
  static Slot<UiSectionMarker> slot;
  return slot;
}

Slot<UiSectionMarker>& finished_slot() {
  static Slot<UiSectionMarker> slot;
  return slot;
}

Slot<UiWorkMarker>& work_slot() {
  static Slot<UiWorkMarker> slot;
  return slot;
}

template <class Marker>
std::optional<Marker> copy_of(Slot<Marker>& slot) {
  std::lock_guard guard(slot.mutex);
  return slot.marker;
}

template <class Marker>
std::optional<Marker> swap_into(Slot<Marker>& slot, std::optional<Marker> next) {
  std::lock_guard guard(slot.mutex);
  std::swap(slot.marker, next);
  return next;
}

}  // namespace

void mark_ui_thread() {
  {
    std::lock_guard guard(identity_mutex);
    if (!identity) identity = UiThreadIdentity{std::this_thread::get_id(), platform::current_thread_id()};
  }
  marked_here = true;
}

bool is_ui_thread() { return marked_here; }

std::optional<UiThreadIdentity> ui_thread_identity() {
  std::lock_guard guard(identity_mutex);
  return identity;
}

void forget_ui_thread() {
  {
    std::lock_guard guard(identity_mutex);
    identity.reset();
  }
  marked_here = false;
}

UiSectionEntry enter_ui_watch_section(std::string_view label) {
  if (!is_ui_thread()) return {};
  return {true, swap_into(current_slot(), std::optional<UiSectionMarker>(UiSectionMarker{label, platform::clock().now()}))};
}

std::optional<UiSectionMarker> put_back_ui_section(std::optional<UiSectionMarker> previous) {
  return swap_into(current_slot(), previous);
}

void note_finished_ui_section(UiSectionMarker finished) {
  (void)swap_into(finished_slot(), std::optional<UiSectionMarker>(finished));
}

std::optional<UiSectionMarker> current_ui_section() { return copy_of(current_slot()); }

std::optional<UiSectionMarker> last_finished_ui_section() { return copy_of(finished_slot()); }

UiWorkGuard::UiWorkGuard(UiWorkGuard&& other) noexcept
    : watched_(std::exchange(other.watched_, false)), previous_(std::move(other.previous_)) {}

UiWorkGuard::~UiWorkGuard() {
  if (watched_) (void)swap_into(work_slot(), std::move(previous_));
}

UiWorkGuard enter_ui_work_section(std::string_view label) {
  UiWorkGuard guard;
  const std::optional<UiThreadIdentity> ui = ui_thread_identity();
  if (!ui || ui->thread != std::this_thread::get_id()) return guard;
  guard.watched_ = true;
  guard.previous_ =
      swap_into(work_slot(), std::optional<UiWorkMarker>(UiWorkMarker{std::string(label), platform::clock().now()}));
  return guard;
}

std::optional<UiWorkReading> read_ui_work_section() {
  std::optional<UiWorkMarker> work = copy_of(work_slot());
  if (!work) return std::nullopt;
  return UiWorkReading{std::move(work->label), platform::clock().now() - work->began};
}

}  // namespace quillory::common
