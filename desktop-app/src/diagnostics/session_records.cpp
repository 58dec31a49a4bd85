#include "diagnostics/session_records.h"

#include <condition_variable>
#include <iostream>
#include <mutex>

#include "common/json.h"
#include "common/thread.h"
#include "diagnostics/detail/record_files.h"
#include "diagnostics/product_events.h"
#include "runtime/ui_stall.h"
#include "platform/clock.h"
#include "platform/local_socket.h"

namespace quillory::diagnostics {

namespace {

// The session-mark lock: shared by the heartbeat, the exit path and the start-up failure report.
struct SessionMarkState {
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;
  std::optional<std::filesystem::path> support_folder;
};

SessionMarkState& session_mark() {
  static SessionMarkState state;
  return state;
}

std::optional<nlohmann::json> read_json_record(const std::filesystem::path& folder, std::string_view name) {
  auto text = detail::read_record_file(folder, name);
  if (!text || !*text) return std::nullopt;
  auto parsed = common::parse_json_strict(**text);
  if (!parsed) return nlohmann::json(nullptr);  // present but unreadable: still worth telling
  return *parsed;
}

void write_record_locked(const std::filesystem::path& support_folder, const RunningRecord& record) {
  (void)detail::replace_record_file(support_folder, kSessionRunningFileName, serialize_session_running(record));
}

void heartbeat(std::filesystem::path support_folder, RunningRecord own) {
  SessionMarkState& state = session_mark();
  for (;;) {
    {
      std::unique_lock lock(state.mutex);
      platform::clock().wait_for(state.changed, lock, kSessionHeartbeatInterval, [&] { return state.ended; });
      if (state.ended) return;
    }
    if (beat_session_record(support_folder, own, now_unix_ms()) != HeartbeatBeat::written) return;
  }
}

}  // namespace

std::int64_t now_unix_ms() {
  auto since = platform::clock().wall_now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

std::string serialize_session_running(const RunningRecord& record) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["version"] = record.version;
  json["startedAtUnixMs"] = record.started_at_unix_ms;
  json["aliveAtUnixMs"] = record.alive_at_unix_ms;
  json["pid"] = record.pid ? nlohmann::ordered_json(*record.pid) : nlohmann::ordered_json(nullptr);
  json["processStarted"] =
      record.process_started ? nlohmann::ordered_json(*record.process_started) : nlohmann::ordered_json(nullptr);
  return common::write_json_compact(json);
}

std::optional<RunningRecord> parse_session_running(std::string_view text) {
  auto parsed = common::parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  RunningRecord record;
  if (auto found = parsed->find("version"); found != parsed->end() && found->is_string()) {
    record.version = found->get<std::string>();
  }
  if (auto found = parsed->find("startedAtUnixMs"); found != parsed->end()) {
    record.started_at_unix_ms = common::json_i64(*found).value_or(0);
  }
  if (auto found = parsed->find("aliveAtUnixMs"); found != parsed->end()) {
    record.alive_at_unix_ms = common::json_i64(*found).value_or(0);
  }
  if (auto found = parsed->find("pid"); found != parsed->end()) record.pid = common::json_u32(*found);
  if (auto found = parsed->find("processStarted"); found != parsed->end()) {
    record.process_started = common::json_u64(*found);
  }
  return record;
}

HeartbeatBeat beat_session_record(const std::filesystem::path& support_folder, const RunningRecord& own,
                                  std::int64_t now_ms) {
  SessionMarkState& state = session_mark();
  std::lock_guard guard(state.mutex);
  if (state.ended) return HeartbeatBeat::session_ended;
  if (auto text = detail::read_record_file(support_folder, kSessionRunningFileName); text && *text) {
    if (auto stored = parse_session_running(**text); stored && stored->pid && stored->pid != own.pid) {
      return HeartbeatBeat::taken_over;
    }
  }
  RunningRecord renewed = own;
  renewed.alive_at_unix_ms = now_ms;
  write_record_locked(support_folder, renewed);
  return HeartbeatBeat::written;
}

common::Result<void> mark_session_running(const std::filesystem::path& support_folder, std::string_view version,
                                          std::int64_t started_at_unix_ms, std::uint32_t pid,
                                          std::optional<std::uint64_t> start_identity) {
  RunningRecord record{std::string(version), started_at_unix_ms, started_at_unix_ms, pid, start_identity};
  common::Result<void> written = common::ok();
  {
    SessionMarkState& state = session_mark();
    std::lock_guard guard(state.mutex);
    state.support_folder = support_folder;
    written = detail::replace_record_file(support_folder, kSessionRunningFileName, serialize_session_running(record));
  }
  auto thread = common::spawn_named("quillory-session-mark", [support_folder, record] { heartbeat(support_folder, record); });
  if (thread) {
    thread->detach();
  } else {
    std::cerr << ("session_mark_unstarted:" + thread.error().text() + "\n");
  }
  return written;
}

void end_app_session_record() {
  SessionMarkState& state = session_mark();
  std::lock_guard guard(state.mutex);
  state.ended = true;
  state.changed.notify_all();
  if (!state.support_folder) return;
  auto text = detail::read_record_file(*state.support_folder, kSessionRunningFileName);
  if (!text || !*text) return;
  auto stored = parse_session_running(**text);
  if (!stored || stored->pid != static_cast<std::uint32_t>(platform::current_process_id())) return;
  if (!detail::remove_record_file(*state.support_folder, kSessionRunningFileName)) return;
  (void)detail::remove_record_file(*state.support_folder, kSessionEndedBySetupFileName);
}

std::optional<PreviousSession> read_previous_session(const std::filesystem::path& support_folder) {
  PreviousSession previous;
  if (auto text = detail::read_record_file(support_folder, kSessionRunningFileName); text && *text) {
    auto stored = parse_session_running(**text);
    if (stored && stored->pid != static_cast<std::uint32_t>(platform::current_process_id())) {
      previous.running = std::move(stored);
    }
  }
  previous.last_panic = read_json_record(support_folder, kLastPanicFileName);
  // A stall record that does not read is no stall at all, silently.
  if (auto text = detail::read_record_file(support_folder, kLastUiStallFileName); text && *text) {
    if (auto stall = runtime::read_ui_stall(**text)) {
      previous.last_ui_stall = nlohmann::json::parse(runtime::serialize_ui_stall(*stall));
    }
  }
  if (!previous.running && !previous.last_panic && !previous.last_ui_stall) return std::nullopt;
  return previous;
}

void report_previous_session(const PreviousSession& previous, const std::filesystem::path& db_path,
                             PreviousExitExplainer explain) {
  nlohmann::json properties = nlohmann::json::object();
  if (previous.running) {
    const RunningRecord& running = *previous.running;
    properties["previousVersion"] = running.version;
    properties["startedAtUnixMs"] = running.started_at_unix_ms;
    properties["aliveAtUnixMs"] = running.alive_at_unix_ms;
    nlohmann::json reasons = nlohmann::json::object();
    if (explain != nullptr && explain(reasons, running)) {
      properties["exitReasons"] = std::move(reasons);
    } else {
      properties["exitReasons"] = nullptr;
    }
  }
  properties["panicRecorded"] = previous.last_panic.has_value();
  properties["uiStallRecorded"] = previous.last_ui_stall.has_value();
  track_product_event(db_path, "desktop.app_session_failed", properties);
}

}  // namespace quillory::diagnostics
