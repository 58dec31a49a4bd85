#include "lib/run_events.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "account/foreground_owner.h"
#include "agent_launch/editor_exit_save.h"
#include "coding_agents/sign_in_child.h"
#include "diagnostics/launch_outcome.h"
#include "diagnostics/session_records.h"
#include "director/app_window_hooks.h"
#include "framework/app_origin.h"
#include "lib/app_state.h"
#include "lib/main_window.h"
#include "lib/editor_host_window.h"
#include "outreach/hosted_editor_quit.h"
#include "update/quit_install.h"

namespace quillory::lib {

namespace {

std::atomic<bool> exiting{false};
std::atomic<bool> lost_to_own_child{false};

constexpr std::chrono::seconds kSignInChildWait{5};

void marker(const std::string& line) { std::cerr << (line + "\n"); }

void exit_step(std::string_view step) { marker("app_exit_step:" + std::string(step)); }

bool is_main(const framework::RunEvent& event) { return event.label == framework::kMainWindowLabel; }

// The marker label of an event, when it has one.
std::optional<std::string_view> section_label(framework::RunEventKind kind) {
  switch (kind) {
    case framework::RunEventKind::exit:
      return "exit";
    case framework::RunEventKind::exit_requested:
      return "exit_requested";
    case framework::RunEventKind::window_close_requested:
      return "window_close_requested";
    case framework::RunEventKind::window_destroyed:
      return "window_destroyed";
    case framework::RunEventKind::window_focus_changed:
      return "window_focus_changed";
    default:
      return std::nullopt;
  }
}

void on_exit_requested(framework::RunEvent& event) {
  marker("app_exit_requested");
  // Without a code the request is the framework's own after the last window went: while the
  // main window is being built again, the loop must keep running.
  const bool held = (!event.exit_code && main_window_remake_pending()) ||
                    agent_launch::save_editor_on_app_exit(event.exit_code);
  if (held) {
    event.prevent();
    marker("app_exit_held");
  }
}

void on_main_close_requested(const framework::AppHandle& app, framework::RunEvent& event) {
  marker("app_window_close_requested:main");
  if (director::move_chat_to_dock_on_close(app) || save_editor_before_close(app)) {
    event.prevent();
    marker("app_window_close_held:main");
  }
}

void on_main_focus_changed(const framework::AppHandle& app, const framework::RunEvent& event) {
  if (event.focused) {
    set_main_window_lost_to_own_child(false);
    director::return_background_turn(app);
    return;
  }
  if (account::foreground_window_owner(app) == account::ForegroundOwner::own_child) {
    set_main_window_lost_to_own_child(true);
  }
}

}  // namespace

bool app_exiting() { return exiting.load(); }

bool main_window_lost_to_own_child() { return lost_to_own_child.load(); }

void set_main_window_lost_to_own_child(bool lost) { lost_to_own_child.store(lost); }

void run_exit_sequence(const framework::AppHandle& app) {
  marker("app_exit_started");
  exit_step("app_exiting");
  exiting.store(true);

  std::shared_ptr<AppState> state = try_app_state(app);
  exit_step("install_update_on_quit");
  std::optional<update::PreparedInstallerStart> installer;
  if (state && state->update_status) {
    std::lock_guard guard(state->update_status->mutex);
    installer = update::install_update_on_quit(state->update_status->value);
  }
  exit_step("flush_background_turn_event");
  director::flush_background_turn_event(app);
  if (state) {
    exit_step("record_app_closed");
    diagnostics::record_app_closed(state->db_path);
    exit_step("end_running_motion_jobs_at_exit");
    end_running_motion_jobs_at_exit(state->db_path);
  }
  exit_step("wait_for_sign_in_child");
  switch (coding_agents::wait_for_sign_in_child(kSignInChildWait)) {
    case coding_agents::SignInChildWait::outlived:
      marker("claude_code_sign_in_outlived_exit");
      break;
    case coding_agents::SignInChildWait::not_built:
      marker("wait_for_sign_in_child_not_built");
      break;
    case coding_agents::SignInChildWait::none_running:
    case coding_agents::SignInChildWait::ended:
      break;
  }
  exit_step("close_hosted_editor_on_quit");
  outreach::close_hosted_editor_on_quit(app);
  exit_step("drain_director_at_exit");
  director::drain_director_at_exit();
  if (installer) {
    exit_step("start_prepared_installer");
    update::start_prepared_installer(*installer);
  }
  exit_step("end_app_session_record");
  diagnostics::end_app_session_record();
  marker("app_exit_finished");
}

void handle_run_event(const framework::AppHandle& app, framework::RunEvent& event) {
  std::optional<std::string_view> label = section_label(event.kind);
  if (!label) return;
  UiWatchSection section(*label);
  switch (event.kind) {
    case framework::RunEventKind::exit_requested:
      on_exit_requested(event);
      break;
    case framework::RunEventKind::window_close_requested:
      if (is_main(event)) on_main_close_requested(app, event);
      break;
    case framework::RunEventKind::window_focus_changed:
      if (is_main(event)) on_main_focus_changed(app, event);
      break;
    case framework::RunEventKind::window_destroyed:
      if (is_main(event)) {
        marker("app_window_destroyed:main");
        start_main_window_remake(app);
      }
      break;
    case framework::RunEventKind::exit:
      run_exit_sequence(app);
      break;
    default:
      break;
  }
}

}  // namespace quillory::lib
