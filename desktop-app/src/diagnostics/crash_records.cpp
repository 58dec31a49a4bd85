#include "diagnostics/crash_records.h"

#include <iostream>
#include <mutex>

#include "common/json.h"
#include "common/kept_value.h"
#include "common/time_text.h"
#include "diagnostics/detail/record_files.h"
#include "diagnostics/product_events.h"
#include "platform/local_socket.h"

namespace quillory::diagnostics {

namespace {
common::KeptValue<std::filesystem::path> kept_folder;
}  // namespace

void set_crash_record_folder(const std::filesystem::path& folder) {
  kept_folder.keep(folder);
}

std::optional<std::filesystem::path> crash_record_folder() { return kept_folder.get(); }

void write_startup_diagnostic(std::string_view component, std::string_view failure, std::string_view app_version) {
  std::cerr << ("[" + std::string(component) + "] " + std::string(failure) + "\n");
  auto folder = crash_record_folder();
  if (!folder) return;
  std::error_code ignored;
  std::filesystem::create_directories(*folder, ignored);
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["schemaVersion"] = 1;
  record["recordedAt"] = common::utc_now_text();
  record["component"] = std::string(component);
  record["error"] = std::string(failure);
  record["pid"] = platform::current_process_id();
  record["appVersion"] = std::string(app_version);
  (void)detail::replace_record_file(*folder, kStartupDiagnosticFileName, common::write_json_compact(record));
}

bool mark_startup_diagnostic_reported() {
  auto folder = crash_record_folder();
  if (!folder) return false;
  auto text = detail::read_record_file(*folder, kStartupDiagnosticFileName);
  if (!text || !*text) return false;
  auto record = common::parse_json_strict_ordered(**text);
  if (!record || !record->is_object()) return false;
  (*record)["reported"] = true;
  return detail::replace_record_file(*folder, kStartupDiagnosticFileName, common::write_json_compact(*record))
      .has_value();
}

bool deliver_startup_failure_without_database(const nlohmann::json& properties) {
  return post_product_event_direct("desktop.startup_failed", properties, telemetry_test_mode());
}

}  // namespace quillory::diagnostics
