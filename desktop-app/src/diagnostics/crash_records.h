#pragma once
// Records that outlive a failed start: the folder they go to, and the start-up diagnostic
// record `startup-diagnostic-v1.json` written when the program could not start.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillory::diagnostics {

inline constexpr std::string_view kStartupDiagnosticFileName = "startup-diagnostic-v1.json";

// Keeps the application-data folder for crash and session records; the first call wins.
void set_crash_record_folder(const std::filesystem::path& folder);
std::optional<std::filesystem::path> crash_record_folder();

// Writes "[<component>] <failure>" to standard error and, when the crash record folder is known,
// the record {schemaVersion, recordedAt, component, error, pid, appVersion}. Failures are silent.
void write_startup_diagnostic(std::string_view component, std::string_view failure, std::string_view app_version);

// Sets "reported": true in the record; false when there is no record to mark.
bool mark_startup_diagnostic_reported();

// Delivers desktop.startup_failed without the state database. This build has no service client,
// so the answer is false (not delivered).
bool deliver_startup_failure_without_database(const nlohmann::json& properties);

}  // namespace quillory::diagnostics
