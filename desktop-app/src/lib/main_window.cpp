#include "lib/main_window.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <string>

#include "common/thread.h"
#include "framework/app_origin.h"
#include "lib/app_state.h"
#include "lib/editor_host_window.h"
#include "platform/clock.h"
#include "tuning/main_window_handle.h"

namespace quillory::lib {

namespace {

std::atomic<bool> remake_pending{false};

struct SavedStateSlot {
  std::mutex mutex;
  std::optional<SavedMainWindowState> state;
};

SavedStateSlot& saved_state_slot() {
  static SavedStateSlot slot;
  return slot;
}

void log_line(const std::string& line) { std::cerr << (line + "\n"); }

// The re-creation thread's work; answers the failure text when the window could not be had.
std::optional<std::string> build_main_window_again(const framework::AppHandle& app) {
  std::optional<SavedMainWindowState> saved = take_saved_main_window_state();
  const framework::WindowConfig* entry = nullptr;
  for (const framework::WindowConfig& window : app.config().app.windows) {
    if (window.label == framework::kMainWindowLabel) {
      entry = &window;
      break;
    }
  }
  if (entry == nullptr) return "config_missing";
  auto window = app.create_window(*entry);
  if (!window) return "build:" + window.error().text();
  std::filesystem::path db_path;
  if (std::shared_ptr<AppState> state = try_app_state(app)) db_path = state->db_path;
  const bool sent = app.run_on_main_thread(
      [window = *window, saved, db_path] { dress_remade_main_window(window, saved, db_path); });
  if (!sent) return "dress:framework_not_running";
  return std::nullopt;
}

}  // namespace

UiWatchSection::UiWatchSection(std::string_view label) : entry_(common::enter_ui_watch_section(label)) {}

UiWatchSection::~UiWatchSection() { set_ui_activity_marker(*this); }

void set_ui_activity_marker(UiWatchSection& section) {
  if (section.ended_) return;
  section.ended_ = true;
  if (!section.entry_.watched) return;
  std::optional<common::UiSectionMarker> ended = common::put_back_ui_section(section.entry_.previous);
  if (ended) common::note_finished_ui_section({ended->label, platform::clock().now()});
}

bool main_window_remake_pending() { return remake_pending.load(); }

void set_main_window_remake_pending(bool pending) { remake_pending.store(pending); }

SavedMainWindowState read_main_window_state(const framework::Window& window) {
  SavedMainWindowState state;
  if (auto position = window.outer_position()) {
    state.position_known = true;
    state.position = *position;
  }
  if (auto size = window.inner_size()) {
    state.size_known = true;
    state.size = *size;
  }
  state.visible = window.is_visible().value_or(false);
  state.minimized = window.is_minimized().value_or(false);
  state.maximized = window.is_maximized().value_or(false);
  return state;
}

void keep_saved_main_window_state(const SavedMainWindowState& state) {
  SavedStateSlot& slot = saved_state_slot();
  std::lock_guard guard(slot.mutex);
  slot.state = state;
}

std::optional<SavedMainWindowState> take_saved_main_window_state() {
  SavedStateSlot& slot = saved_state_slot();
  std::lock_guard guard(slot.mutex);
  std::optional<SavedMainWindowState> taken = slot.state;
  slot.state.reset();
  return taken;
}

void bring_main_window_forward(const framework::Window& window) {
  UiWatchSection section("window_brought_forward");
  (void)window.unminimize();
  (void)bring_window_to_front(window);
  (void)window.set_focus();
  // On and off again: raised above other programs' windows without staying on top.
  (void)window.set_always_on_top(true);
  (void)window.set_always_on_top(false);
  (void)window.set_focus();
}

void start_main_window_remake(const framework::AppHandle& app) {
  if (!main_window_remake_pending()) return;
  auto thread = common::spawn_named("quillory-app-window-remade", [app] {
    std::optional<std::string> failure = build_main_window_again(app);
    set_main_window_remake_pending(false);
    if (!failure) return;
    log_line("app_window_remake_failed:" + *failure);
    app.request_restart();
  });
  if (!thread) {
    set_main_window_remake_pending(false);
    log_line("app_window_remake_failed:thread:" + thread.error().text());
    return;
  }
  thread->detach();
}

void dress_remade_main_window(const framework::Window& window, std::optional<SavedMainWindowState> saved,
                              const std::filesystem::path&) {
  UiWatchSection section("window_remade");
  if (saved && !saved->minimized && !saved->maximized) {
    if (saved->position_known) (void)window.set_position(saved->position);
    if (saved->size_known) (void)window.set_size(saved->size);
  }
  // The system frame stays on this platform: the page draws no caption buttons that would need a
  // native one over them.
  tuning::remember_main_window_handle(window.app());
  if (!saved || saved->visible) {
    if (saved && saved->maximized) (void)window.maximize();
    (void)bring_window_to_front(window);
    if (saved && saved->minimized) (void)window.minimize();
  } else if (auto hidden = window.hide_webview(); !hidden) {
    log_line("app_window_page_not_hidden:" + hidden.error().text());
  }
}

void show_main_window(const framework::AppHandle& app, bool) {
  if (!app.get_window(framework::kMainWindowLabel)) return;
  (void)app.run_on_main_thread([app] {
    if (auto window = app.get_window(framework::kMainWindowLabel)) bring_main_window_forward(*window);
  });
}

}  // namespace quillory::lib
