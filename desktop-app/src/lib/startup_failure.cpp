#include "lib/startup_failure.h"

#include <iostream>
#include <thread>

#include "account/browser.h"
#include "common/thread.h"
#include "diagnostics/crash_records.h"
#include "diagnostics/product_events.h"
#include "diagnostics/session_records.h"
#include "director/mismatch_detail.h"
#include "director/wait_note.h"
#include "framework/choice_dialog.h"
#include "framework/quillory_version.h"
#include "lib/app_folders.h"
#include "lib/app_state.h"
#include "lib/notice_boxes.h"
#include "local_state/connection.h"
#include "local_state/local_client.h"
#include "native/failure_reasons.h"
#include "outreach/excerpt.h"
#include "platform/process.h"
#include "update/startup_update.h"

namespace quillory::lib {

namespace {

constexpr std::string_view kInstalledFilesFirstLine =
    "Quillory could not start: one of its installed files was changed or is being held by another program on "
    "this computer.";

bool is_installed_files_failure(std::string_view failure) {
  return failure.starts_with("pinned_windows_installed_resource") || failure.starts_with("installed_resource_") ||
         failure.starts_with("pinned_windows_director_resource");
}

enum class DialogAnswer { first, second, close };

// The box with the dialog's own buttons; "Copy details" puts `details` on the clipboard and
// leaves the box open.
DialogAnswer ask(const framework::AppHandle* app, const StartupFailureDialog& dialog, const std::string& details = {}) {
  framework::ChoiceDialogOptions options;
  options.title = dialog.title;
  options.message = dialog.message;
  options.level = framework::MessageLevel::error;
  options.buttons = dialog.buttons;
  for (std::size_t index = 0; index < dialog.buttons.size(); ++index) {
    if (dialog.buttons[index] == kCopyDetailsButton) options.copy_button = index;
  }
  options.copy_text = details;
  if (app != nullptr && app->get_window("main")) options.parent_label = "main";
  const std::size_t answer = framework::show_choice_dialog(options, app);
  if (answer + 1 >= dialog.buttons.size()) return DialogAnswer::close;
  return answer == 0 ? DialogAnswer::first : DialogAnswer::second;
}

void open_download_page() {
  if (auto opened = account::open_in_default_browser(kDownloadPage); !opened) {
    std::cerr << ("download_page_unopened:" + opened.error().text() + "\n");
  }
}

void repair_install(const framework::AppHandle& app) {
  std::shared_ptr<AppState> state = try_app_state(app);
  if (!state) return;
  director::WaitNoteHandle note =
      director::show_wait_note("Repairing Quillory", "Quillory is downloading the repair and opens by itself when it is done.");
  auto started = update::update_via_installer(update::InstallerMode::repair);
  if (started) {
    // The installer closes the program once it has taken over.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  update::report_update_failed(state->db_path, started.error().text());
  director::close_wait_note(note);
  StartupFailureDialog failed{
      "Repair failed",
      "Quillory could not repair itself on this computer.\n\nInstall Quillory again from " +
          std::string(kProductWebsite) + ". Your games are kept.",
      {"Open the download page", "Close"}};
  if (ask(&app, failed) == DialogAnswer::first) open_download_page();
}

// Delivers the failure without the database, on a helper thread that is waited for.
bool deliver_without_database(const nlohmann::json& record) {
  bool delivered = false;
  auto helper = common::spawn_named("", [&] { delivered = diagnostics::deliver_startup_failure_without_database(record); });
  if (helper) helper->join();
  return delivered;
}

void leave_evidence(std::string_view failure) {
  diagnostics::write_startup_diagnostic("quillory-desktop", failure, kVersion);
  auto folder = app_data_folder();
  if (!folder) return;
  const std::filesystem::path db_path = *folder / local_state::kLocalStateDbFileName;
  if (failure.starts_with("local_database_") || failure.starts_with("local_data_directory_")) {
    // The database itself is the problem: it is not opened again to record the event.
    if (!local_state::read_local_client_file(db_path)) {
      std::cerr << "desktop.startup_failed_local_client_file_missing\n";
      return;
    }
    if (deliver_without_database(error_text_record(failure))) diagnostics::mark_startup_diagnostic_reported();
    return;
  }
  if (diagnostics::track_product_event(db_path, "desktop.startup_failed", error_text_record(failure))) {
    diagnostics::mark_startup_diagnostic_reported();
  }
}

}  // namespace

StartupFailureDialogKind startup_failure_dialog_kind(std::string_view failure, bool app_state_present) {
  if (!is_installed_files_failure(failure)) return StartupFailureDialogKind::generic;
  return app_state_present ? StartupFailureDialogKind::installed_files_repair
                           : StartupFailureDialogKind::installed_files_download;
}

StartupFailureDialog startup_failure_dialog(StartupFailureDialogKind kind) {
  const std::string site(kProductWebsite);
  switch (kind) {
    case StartupFailureDialogKind::installed_files_repair:
      return {std::string(kStartupFailureTitle),
              std::string(kInstalledFilesFirstLine) +
                  "\n\nRepair downloads Quillory and installs it again. Your games are kept. If your antivirus "
                  "flagged Quillory, allow it there first.",
              {"Repair", "Close"}};
    case StartupFailureDialogKind::installed_files_download:
      return {std::string(kStartupFailureTitle),
              std::string(kInstalledFilesFirstLine) + "\n\nRestart your computer, then install Quillory again from " +
                  site + ". Your games are kept. If your antivirus flagged Quillory, allow it there first.",
              {"Open the download page", "Close"}};
    case StartupFailureDialogKind::generic:
      break;
  }
  return {std::string(kStartupFailureTitle),
          "Quillory could not start: one of its startup steps failed on this computer.\n\nQuit Quillory and open it "
          "again. If this happens again, download and install the latest version from " +
              site +
              "; your games and chats are kept. If that does not help, press Copy details and paste them in the "
              "Quillory Discord.",
          {"Download latest version", std::string(kCopyDetailsButton), "Close"}};
}

nlohmann::json error_text_record(std::string_view failure) {
  if (failure.starts_with("pinned_windows_installed_resource") || failure.starts_with("installed_resource_")) {
    return director::parse_mismatch_detail(failure);
  }
  nlohmann::json properties = nlohmann::json::object();
  std::size_t colon = failure.find(':');
  std::string_view after = colon == std::string_view::npos ? std::string_view() : failure.substr(colon + 1);
  if (auto detail = outreach::one_line_excerpt(after)) properties["detail"] = *detail;
  return native::product_event_with_reason(failure, properties);
}

std::string startup_failure_details(std::string_view step, std::string_view failure,
                                    const std::optional<std::filesystem::path>& db_path) {
  return "Quillory " + std::string(kVersion) + " on linux\nstartup failed: " + std::string(failure) +
         "\nstep: " + std::string(step) + "\ncause: " + std::string(failure) +
         "\ndatabase: " + (db_path ? db_path->string() : std::string("none"));
}

void report_startup_failure(const framework::AppHandle& app, std::string_view step, std::string_view failure) {
  leave_evidence(failure);
  diagnostics::end_app_session_record();
  const bool app_state_present = try_app_state(app) != nullptr;
  const StartupFailureDialogKind kind = startup_failure_dialog_kind(failure, app_state_present);
  std::optional<std::filesystem::path> db_path;
  if (auto folder = app_data_folder()) db_path = *folder / local_state::kLocalStateDbFileName;
  const DialogAnswer answer = ask(&app, startup_failure_dialog(kind), startup_failure_details(step, failure, db_path));
  if (answer == DialogAnswer::first) {
    if (kind == StartupFailureDialogKind::installed_files_repair) {
      repair_install(app);
    } else {
      open_download_page();
    }
  }
  platform::exit_process_now(1);
}

}  // namespace quillory::lib
