#include "diagnostics/fault_records.h"

#include "common/json.h"
#include "diagnostics/crash_records.h"
#include "diagnostics/detail/record_files.h"
#include "diagnostics/session_records.h"
#include "platform/process_info.h"
#include "runtime/ui_stall.h"

namespace quillory::diagnostics {

namespace {

// A record that cannot be read, is not an object or lacks its time counts as absent.
std::optional<nlohmann::json> read_timed_record(const std::filesystem::path& folder, std::string_view name,
                                                const char* time_key, std::int64_t& at) {
  auto text = detail::read_record_file(folder, name);
  if (!text || !*text) return std::nullopt;
  auto parsed = common::parse_json_strict(**text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto found = parsed->find(time_key);
  if (found == parsed->end()) return std::nullopt;
  auto value = common::json_i64(*found);
  if (!value) return std::nullopt;
  at = *value;
  return std::move(*parsed);
}

std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::optional<std::string> valid_module_name(std::string_view text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    if (!ok) return std::nullopt;
  }
  return std::string(text);
}

FaultEvents query_fault_records_in(const std::filesystem::path& folder, std::int64_t from_unix_ms,
                                   std::int64_t to_unix_ms) {
  FaultEvents events;
  if (!detail::read_record_file(folder, kLastCrashFileName)) {
    events.kind = FaultEvents::Kind::unread;
    return events;
  }
  auto in_window = [&](std::int64_t at) { return at >= from_unix_ms && at <= to_unix_ms; };
  std::int64_t at = 0;
  if (auto crash = read_timed_record(folder, kLastCrashFileName, "atUnixMs", at); crash && in_window(at)) {
    if (auto code = text_member(*crash, "code")) {
      events.kind = FaultEvents::Kind::application_error;
      events.exception_code = std::move(*code);
      events.exception_module = text_member(*crash, "module");
      events.exception_offset = text_member(*crash, "offset");
      return events;
    }
  }
  if (auto text = detail::read_record_file(folder, kLastUiStallFileName); text && *text) {
    if (auto stall = runtime::read_ui_stall(**text); stall && in_window(stall->since_unix_ms)) {
      events.kind = FaultEvents::Kind::application_hang;
      return events;
    }
  }
  if (auto uptime = platform::system_uptime_ms(); uptime && in_window(now_unix_ms() - *uptime)) {
    events.kind = FaultEvents::Kind::shutdown;
    return events;
  }
  events.kind = FaultEvents::Kind::none;
  return events;
}

FaultEvents query_windows_fault_events(std::string_view executable_name, std::optional<std::uint32_t> process_id,
                                       std::int64_t from_unix_ms, std::int64_t to_unix_ms) {
  (void)executable_name;
  (void)process_id;
  auto folder = crash_record_folder();
  if (!folder) return FaultEvents{FaultEvents::Kind::unread, {}, {}, {}};
  return query_fault_records_in(*folder, from_unix_ms, to_unix_ms);
}

}  // namespace quillory::diagnostics
