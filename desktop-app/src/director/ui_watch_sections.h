#pragma once
// The interface thread's section marker: which labelled piece of work the event-loop thread is
// in and since when, and which section it finished last. The interface stall watch reads them to
// say what the thread was doing when it stopped answering. Only the thread that mark_ui_thread
// recorded writes the current section; every other thread is "not watched".

#include <chrono>
#include <optional>
#include <string_view>

namespace quillory::director {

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

// On the interface thread: makes (label, now) the current section and gives back the previous
// one. On any other thread: changes nothing and gives "not watched". `label` must be static.
UiSectionEntry enter_ui_watch_section(std::string_view label);

// Puts `previous` back as the current section; answers the section it replaced.
std::optional<UiSectionMarker> put_back_ui_section(std::optional<UiSectionMarker> previous);

// Records the section that ended most recently, with the instant it ended.
void note_finished_ui_section(UiSectionMarker finished);

// Copies of the two slots.
std::optional<UiSectionMarker> current_ui_section();
std::optional<UiSectionMarker> last_finished_ui_section();

}  // namespace quillory::director
