#pragma once
// The main window "main": the interface-activity marker with which the event-loop thread says
// what it is doing, bringing the window to the user, and building it again after its web view's
// browser process died (the state saved before the old window went, the pending flag that holds
// the exit meanwhile, the re-creation thread and the dressing of the new window).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/ui_watch_markers.h"
#include "framework/app.h"

namespace quillory::lib {

// A marker section of the event-loop thread: entered when made, ended (set_ui_activity_marker)
// when destroyed unless ended before. Made on another thread it records nothing.
class UiWatchSection {
 public:
  // `label` must be static text.
  explicit UiWatchSection(std::string_view label);
  ~UiWatchSection();
  UiWatchSection(const UiWatchSection&) = delete;
  UiWatchSection& operator=(const UiWatchSection&) = delete;

 private:
  friend void set_ui_activity_marker(UiWatchSection& section);
  common::UiSectionEntry entry_;
  bool ended_ = false;
};

// Ends the section: the marker it replaced becomes current again and, when the section was
// recorded, it becomes the last finished one with the present instant. A section not recorded
// (another thread) or already ended changes nothing.
void set_ui_activity_marker(UiWatchSection& section);

// Set while a destroyed main window waits to be built again; the exit that follows the destroy
// is held meanwhile.
bool main_window_remake_pending();
void set_main_window_remake_pending(bool pending);

// The main window's state taken just before it is destroyed for re-creation.
struct SavedMainWindowState {
  bool position_known = false;
  framework::PhysicalPosition position;
  bool size_known = false;
  framework::PhysicalSize size;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  friend bool operator==(const SavedMainWindowState&, const SavedMainWindowState&) = default;
};

// Reads each query on its own: a failed position or size counts as unknown, a failed state
// query as false.
SavedMainWindowState read_main_window_state(const framework::Window& window);

// The process-wide slot of the saved state: keeping replaces, taking empties it.
void keep_saved_main_window_state(const SavedMainWindowState& state);
std::optional<SavedMainWindowState> take_saved_main_window_state();

// On the event-loop thread: unminimises the window, shows it with its web view, gives it the
// focus and raises it above other programs' windows. Failures are skipped.
void bring_main_window_forward(const framework::Window& window);

// Called when the window "main" was destroyed: while a re-creation is pending, starts
// "quillory-app-window-remade", which builds the window again from its configuration entry
// and has it dressed on the event-loop thread. Failures are written as
// "app_window_remake_failed:thread:<error>" (the flag is cleared) or, in the thread,
// "app_window_remake_failed:<config_missing | build:<error> | dress:<error>>" followed by a
// restart of the application.
void start_main_window_remake(const framework::AppHandle& app);

// On the event-loop thread: puts the rebuilt window where the old one was and shows it as the
// old one was shown (see the saved state), or hides its web view when the old one was hidden
// ("app_window_page_not_hidden:<error>" when that fails).
void dress_remade_main_window(const framework::Window& window, std::optional<SavedMainWindowState> saved,
                              const std::filesystem::path& db_path);

// Brings the app to the user from any thread: the window "main", when it exists, is brought
// forward on the event-loop thread. `gave_way` tells that the window gave way to a game or
// editor the app runs. A request the event loop no longer takes is dropped.
void show_main_window(const framework::AppHandle& app, bool gave_way);

}  // namespace quillory::lib
