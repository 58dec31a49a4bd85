#pragma once
// When a set-up step fails the program does not open a half-working window: it leaves evidence
// (the start-up diagnostic record, the product event, the session's end), shows one blocking
// dialog that tells the user what to do, acts on the answer and ends with exit code 1.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app.h"

namespace quillory::lib {

inline constexpr std::string_view kStartupFailureTitle = "Quillory could not start";
inline constexpr std::string_view kCopyDetailsButton = "Copy details";

enum class StartupFailureDialogKind {
  installed_files_repair,    // installed files broken, AppState exists: Repair / Close
  installed_files_download,  // installed files broken, no AppState yet: Open the download page / Close
  generic,                   // Download latest version / Copy details / Close
};

StartupFailureDialogKind startup_failure_dialog_kind(std::string_view failure, bool app_state_present);

struct StartupFailureDialog {
  std::string title;
  std::string message;
  std::vector<std::string> buttons;  // in order; the last one closes
};

StartupFailureDialog startup_failure_dialog(StartupFailureDialogKind kind);

// The structured record product events carry for a failure text: the readable parts of an
// installed-file mismatch, or the reason with a one-line "detail" taken from after the first ':'.
nlohmann::json error_text_record(std::string_view failure);

// What "Copy details" puts on the clipboard: "Quillory <version> on linux\nstartup failed:
// <failure>\nstep: <step>\ncause: <failure>\ndatabase: <path>" ("none" without a
// support folder).
std::string startup_failure_details(std::string_view step, std::string_view failure,
                                    const std::optional<std::filesystem::path>& db_path);

// Leaves the evidence, shows the dialog, acts on the answer and ends the process with code 1.
// `step` names the set-up step that failed.
[[noreturn]] void report_startup_failure(const framework::AppHandle& app, std::string_view step,
                                         std::string_view failure);

}  // namespace quillory::lib
