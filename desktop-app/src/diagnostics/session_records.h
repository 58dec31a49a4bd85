#pragma once
// The record of the running session, `session-running-v1.json` in the support folder: written
// when the session starts, renewed by a heartbeat every 60 seconds and removed when the session
// ends. A record still there at the next start tells that the previous run did not end cleanly.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "runtime/ui_stall.h"

namespace quillory::diagnostics {

inline constexpr std::string_view kSessionRunningFileName = "session-running-v1.json";
inline constexpr std::string_view kSessionEndedBySetupFileName = "session-ended-by-setup-v1.json";
inline constexpr std::string_view kLastPanicFileName = "last-panic-v1.json";
inline constexpr std::string_view kLastUiStallFileName = runtime::kUiStallFileName;
inline constexpr std::chrono::seconds kSessionHeartbeatInterval{60};

struct RunningRecord {
  std::string version;
  std::int64_t started_at_unix_ms = 0;
  std::int64_t alive_at_unix_ms = 0;
  std::optional<std::uint32_t> pid;
  // The process's start identity: its start time in clock ticks after boot.
  std::optional<std::uint64_t> process_started;
  friend bool operator==(const RunningRecord&, const RunningRecord&) = default;
};

// Compact JSON with the keys version, startedAtUnixMs, aliveAtUnixMs, pid, processStarted.
std::string serialize_session_running(const RunningRecord& record);
// A record as far as it can be read: nullopt for text that is not a JSON object; members that
// are missing or of the wrong type are left at their defaults (none for pid and processStarted).
std::optional<RunningRecord> parse_session_running(std::string_view text);

// Writes the first record of this session and starts "quillory-session-mark", which renews
// aliveAtUnixMs every 60 seconds until the session is marked ended or another process owns the
// record. A failed first write is returned; the heartbeat still starts and retries.
common::Result<void> mark_session_running(const std::filesystem::path& support_folder, std::string_view version,
                                          std::int64_t started_at_unix_ms, std::uint32_t pid,
                                          std::optional<std::uint64_t> start_identity);

enum class HeartbeatBeat { written, session_ended, taken_over };

// One beat of the heartbeat: under the session lock, stops when the session is ended or the
// file names another process; otherwise rewrites the record with aliveAtUnixMs = now_unix_ms.
// A write that fails counts as written (the next beat tries again).
HeartbeatBeat beat_session_record(const std::filesystem::path& support_folder, const RunningRecord& own,
                                  std::int64_t now_unix_ms);

// Ends this session's record: when the support folder is known and the record there carries
// this process's id, removes it and then `session-ended-by-setup-v1.json`. Also stops the
// heartbeat. Failures are ignored.
void end_app_session_record();

// What the previous run left behind: its running record (when it was another process's), and
// the panic and interface-stall records.
struct PreviousSession {
  std::optional<RunningRecord> running;
  std::optional<nlohmann::json> last_panic;
  std::optional<nlohmann::json> last_ui_stall;
};

// The previous session to report, or nullopt when it left nothing to tell.
std::optional<PreviousSession> read_previous_session(const std::filesystem::path& support_folder);

// Explains how a previous run whose running record was left behind ended: fills the given
// properties and answers whether to keep them.
using PreviousExitExplainer = bool (*)(nlohmann::json& properties, const RunningRecord& previous);

// Records "desktop.app_session_failed" for the previous session in the database at `db_path`:
// its version and times, "exitReasons" (what `explain` found, or null when it answered false;
// absent without a running record), and whether panic and interface-stall records were left.
// May block while `explain` waits for the previous process.
void report_previous_session(const PreviousSession& previous, const std::filesystem::path& db_path,
                             PreviousExitExplainer explain);

// The current system time in whole milliseconds since 1970-01-01 UTC.
std::int64_t now_unix_ms();

}  // namespace quillory::diagnostics
