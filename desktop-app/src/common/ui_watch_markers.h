#pragma once
// What the interface thread is doing, for the stall watch: the interface thread's identity, the
// current section (a static label such as a window event) with the one that ended last, and the
// current work item (an owned label such as an interface command). Only the interface thread
// writes the markers; on every other thread entering a section or a work item changes nothing,
// so the lower layers (the command dispatcher, the shell) can mark freely.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace quillory::common {

struct UiThreadIdentity {
  std::thread::id thread;
  std::uint32_t os_thread_id = 0;
};

// Records the calling thread's identity when none is recorded yet, and marks the calling thread
// as watched for sections.
void mark_ui_thread();
// True on a thread that called mark_ui_thread.
bool is_ui_thread();
// The identity recorded by the first mark_ui_thread, if any.
std::optional<UiThreadIdentity> ui_thread_identity();
// Forgets the identity and the calling thread's mark (for tests).
void forget_ui_thread();

// A section: its label (static text) and the instant it began or, in the last-finished slot,
// the instant it ended.
struct UiSectionMarker {
  std::string_view label;
  std::chrono::steady_clock::time_point at;
  friend bool operator==(const UiSectionMarker&, const UiSectionMarker&) = default;
};

// What entering a section gives back: whether the calling thread is watched and, when it is,
// the section that was current before (possibly none), to be put back when the section ends.
struct UiSectionEntry {
  bool watched = false;
  std::optional<UiSectionMarker> previous;
};

// On a watched thread: makes (label, now) the current section and gives back the previous one.
// Elsewhere: changes nothing and gives "not watched". `label` must be static.
UiSectionEntry enter_ui_watch_section(std::string_view label);
// Puts `previous` back as the current section; answers the section it replaced.
std::optional<UiSectionMarker> put_back_ui_section(std::optional<UiSectionMarker> previous);
// Records the section that ended most recently, with the instant it ended.
void note_finished_ui_section(UiSectionMarker finished);
std::optional<UiSectionMarker> current_ui_section();
std::optional<UiSectionMarker> last_finished_ui_section();

// The work item running on the interface thread: a copy of its label and when it began.
struct UiWorkMarker {
  std::string label;
  std::chrono::steady_clock::time_point began;
};

// Held while a work item runs; dropping it puts the previous work item back. A guard made off
// the interface thread holds nothing and restores nothing.
class UiWorkGuard {
 public:
  UiWorkGuard() = default;
  UiWorkGuard(UiWorkGuard&& other) noexcept;
  UiWorkGuard& operator=(UiWorkGuard&&) = delete;
  UiWorkGuard(const UiWorkGuard&) = delete;
  ~UiWorkGuard();
  [[nodiscard]] bool watched() const { return watched_; }

 private:
  friend UiWorkGuard enter_ui_work_section(std::string_view label);
  bool watched_ = false;
  std::optional<UiWorkMarker> previous_;
};

// On the interface thread (the recorded identity): makes (copy of label, now) the current work
// item. Elsewhere, or before any thread was marked: a guard that does nothing.
[[nodiscard]] UiWorkGuard enter_ui_work_section(std::string_view label);

struct UiWorkReading {
  std::string label;
  std::chrono::steady_clock::duration running{};
};
// The current work item's label and how long it has been running, if one runs.
std::optional<UiWorkReading> read_ui_work_section();

}  // namespace quillory::common
