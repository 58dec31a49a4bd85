#pragma once
// What the program's own records say about how a previous process ended, within a time window.
// This platform keeps no system event log the program could read: the stand-in is the crash
// and interface-stall records of the crash-record folder and the system's boot time (a boot
// inside the window means the system was shut down). Whether the user signed out cannot be
// told here.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::diagnostics {

inline constexpr std::string_view kLastCrashFileName = "last-crash-v1.json";

struct FaultEvents {
  enum class Kind { application_error, application_hang, shutdown, sign_out, none, unread };
  Kind kind = Kind::none;
  std::string exception_code;  // application_error only
  std::optional<std::string> exception_module;
  std::optional<std::string> exception_offset;
};

// Searches the records of crash_record_folder() (unread when it is not known or cannot be
// read). The executable name and process id narrow nothing here: the records belong to the
// program itself, and the window ties them to the previous process.
[[nodiscard]] FaultEvents query_windows_fault_events(std::string_view executable_name,
                                                     std::optional<std::uint32_t> process_id,
                                                     std::int64_t from_unix_ms, std::int64_t to_unix_ms);

// The same search in an explicit folder. In order: a crash record
// ({"atUnixMs", "code", "module", "offset"}) inside the window is an application error; a stall
// record ({"sinceUnixMs", ...}) inside it an application hang; a system boot inside it a
// shutdown; otherwise none.
[[nodiscard]] FaultEvents query_fault_records_in(const std::filesystem::path& folder, std::int64_t from_unix_ms,
                                                 std::int64_t to_unix_ms);

// A module name worth reporting: 1 to 64 characters, each an ASCII letter or digit, '-', '.' or '_'.
[[nodiscard]] std::optional<std::string> valid_module_name(std::string_view text);

}  // namespace quillory::diagnostics
