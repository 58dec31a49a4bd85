#include "director/coordinator_report.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "common/thread.h"
#include "common/uuid.h"
#include "diagnostics/product_events.h"
#include "director/coordinator_handoff.h"
#include "director/director_children.h"
#include "director/failure_text_summary.h"
#include "native/product_event.h"
#include "platform/clock.h"
#include "platform/system_error.h"
#include "platform/whole_file.h"
#include "turn_records/live_state.h"

namespace quillory::director {

namespace {

constexpr std::size_t kExcerptBytes = 4096;
constexpr auto kSweepAge = std::chrono::seconds(60);
constexpr std::size_t kMostAskTools = 8;
constexpr std::size_t kLongestAskTool = 80;

std::atomic<bool> reports_held{false};

std::uint64_t wall_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        platform::clock().wall_now().time_since_epoch())
                                        .count());
}

// The name of an I/O failure's kind, as the report's read error shows it.
std::string_view io_kind_name(int code) {
  switch (platform::error_class_of(code)) {
    case platform::ErrorClass::not_found: return "NotFound";
    case platform::ErrorClass::access_denied: return "PermissionDenied";
    case platform::ErrorClass::is_a_directory: return "IsADirectory";
    case platform::ErrorClass::interrupted: return "Interrupted";
    case platform::ErrorClass::invalid_argument: return "InvalidInput";
    default: return "Other";
  }
}

void fill_report(TurnDiagnosticsReport& report, const nlohmann::json& value) {
  if (!value.is_object()) return;
  if (auto errors = value.find("codexErrors"); errors != value.end() && errors->is_object()) report.codex_errors = *errors;
  if (auto attempts = value.find("codexAttempts"); attempts != value.end() && attempts->is_array()) {
    report.attempts_reported = true;
    std::vector<nlohmann::json> objects;
    for (const auto& element : *attempts) {
      if (element.is_object()) objects.push_back(element);
    }
    if (!objects.empty()) report.codex_attempts = std::move(objects);
  }
  if (auto start = value.find("appServerStart"); start != value.end() && start->is_object()) {
    report.app_server_start = *start;
  }
}

bool is_plain_tool_name(std::string_view name) {
  if (name.empty() || name.size() > kLongestAskTool) return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-' || c == '.' || c == '/';
    if (!plain) return false;
  }
  return true;
}

std::optional<nlohmann::json> reduced_asks(const turn_records::CoordinatorAsksEvidence& asks) {
  if (asks.shown + asks.permissions + asks.questions == 0) return std::nullopt;
  if (asks.permission_tools.size() > kMostAskTools) return std::nullopt;
  for (const auto& tool : asks.permission_tools) {
    if (!is_plain_tool_name(tool)) return std::nullopt;
  }
  return nlohmann::json(runtime::write_coordinator_asks_evidence(asks));
}

}  // namespace

void hold_coordinator_failure_reports() { reports_held.store(true); }
bool coordinator_failure_reports_held() { return reports_held.load(); }

void report_coordinator_failure(DirectorChild& child, const CoordinatorResponseOutcome* outcome,
                                std::string_view phase, std::string_view operation_id,
                                const std::filesystem::path& state_database) {
  std::string reason;
  std::uint32_t exit_code = 0;
  std::optional<std::string> crash_at;
  {
    std::lock_guard lock(child.mutex);
    CoordinatorFailureSummary report;
    if (outcome != nullptr) {
      exit_code = outcome->exit_code;
      report = summarize_coordinator_failure_text(outcome->stderr_bytes);
    } else {
      if (!child.exit_code) return;
      exit_code = *child.exit_code;
      if (child.cached_report) report = *child.cached_report;
    }
    if (coordinator_failure_reports_held() || child.failure_reported || report.failure_event_seen || exit_code == 0 ||
        exit_code == kCoordinatorClosedExitCode) {
      return;
    }
    reason = report.code && !report.code->empty() ? *report.code : "exit_" + std::to_string(exit_code);
    crash_at = report.crash_at;
    child.failure_reported = true;
  }
  nlohmann::json properties = nlohmann::json::object();
  properties["reason"] = reason;
  properties["exitCode"] = exit_code;
  properties["phase"] = phase;
  properties["operationId"] = operation_id.empty() ? nlohmann::json(nullptr) : nlohmann::json(operation_id);
  if (crash_at) properties["crashAt"] = *crash_at;
  diagnostics::track_product_event(state_database, "desktop.coordinator_failed", properties);
}

std::string coordinator_raw_output_text(std::string_view reason, std::string_view bytes) {
  std::string text = "local_director_unavailable:";
  text.append(reason).append(":").append(std::to_string(bytes.size())).append(" bytes");
  if (bytes.size() > kExcerptBytes) text.append(" (truncated)");
  return text.append(":").append(coordinator_output_excerpt(bytes));
}

TurnDiagnosticsReport read_coordinator_report(const CoordinatorResponseOutcome* outcome,
                                              const std::optional<std::filesystem::path>& report_path) {
  TurnDiagnosticsReport report;
  if (outcome != nullptr && outcome->exit_code == 0) {
    if (!outcome->response) {
      report.read_error = "coordinator_result_unreadable";
      return report;
    }
    const auto parsed = nlohmann::json::parse(*outcome->response, nullptr, false);
    if (parsed.is_discarded()) {
      report.read_error = "coordinator_result_unparseable";
      return report;
    }
    fill_report(report, parsed);
    return report;
  }
  if (!report_path) return report;
  std::error_code status_failed;
  const auto status = std::filesystem::status(*report_path, status_failed);
  if (status.type() == std::filesystem::file_type::not_found) {
    report.read_error = "coordinator_report_missing";
    return report;
  }
  if (status.type() == std::filesystem::file_type::directory) {
    report.read_error = "coordinator_report_unreadable:IsADirectory";
    return report;
  }
  errno = 0;
  auto read = platform::read_whole_file(*report_path);
  if (!read) {
    const int code = errno != 0 ? errno : status_failed.value();
    report.read_error = platform::error_class_of(code) == platform::ErrorClass::not_found
                            ? std::string("coordinator_report_missing")
                            : "coordinator_report_unreadable:" + std::string(io_kind_name(code));
    return report;
  }
  const std::string& bytes = *read;
  const auto parsed = nlohmann::json::parse(bytes, nullptr, false);
  if (parsed.is_discarded()) {
    report.read_error = "coordinator_report_unparseable";
    return report;
  }
  fill_report(report, parsed);
  return report;
}

std::filesystem::path turn_live_state_path(const std::filesystem::path& support_folder,
                                           std::string_view operation_id) {
  return support_folder / turn_records::kTurnLiveFolder / (std::string(operation_id) + ".json");
}

std::optional<EndedTurnLiveState> take_live_turn_state(const std::filesystem::path& file) {
  auto bytes = platform::read_whole_file(file);
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  if (!bytes) return std::nullopt;
  auto state = turn_records::read_coordinator_turn_live_state(*bytes);
  if (!state) return std::nullopt;
  EndedTurnLiveState ended{std::move(*state), std::nullopt};
  if (ended.state.engine && *ended.state.engine != "codex" && *ended.state.engine != "claude-code") {
    ended.state.engine.reset();
  }
  const auto& thread = ended.state.thread;
  if (thread && *thread != "new" && *thread != "resumed" && *thread != "resume_failed" && *thread != "binding_missing") {
    ended.state.thread.reset();
  }
  if (ended.state.asks) ended.asks = reduced_asks(*ended.state.asks);
  return ended;
}

void sweep_abandoned_live_turns(const std::filesystem::path& support_folder,
                                const std::filesystem::path& state_database, std::string_view current_operation,
                                const std::function<bool(std::string_view)>& live_here) {
  const std::filesystem::path folder = support_folder / turn_records::kTurnLiveFolder;
  std::error_code failed;
  std::filesystem::directory_iterator entries(folder, failed);
  if (failed) return;
  const auto now = std::filesystem::file_time_type::clock::now();
  const std::uint64_t now_ms = wall_ms();
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : entries) paths.push_back(entry.path());
  for (const auto& path : paths) {
    std::error_code unreadable;
    const auto written = std::filesystem::last_write_time(path, unreadable);
    if (unreadable || written > now || now - written < kSweepAge) continue;
    const std::string stem = path.stem().string();
    if (stem == current_operation) continue;
    // A turn of this process that waits on the user writes nothing for a long time: its file
    // is still its own.
    if (live_here && live_here(stem)) continue;
    if (path.extension() != ".json") {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      continue;
    }
    auto ended = take_live_turn_state(path);
    if (!ended || ended->state.settled) continue;
    nlohmann::json properties = nlohmann::json::object();
    properties["abandonedForMs"] = turn_records::live_state_age_ms(ended->state, now_ms);
    if (ended->state.engine) properties["engine"] = *ended->state.engine;
    if (ended->state.thread) properties["thread"] = *ended->state.thread;
    if (auto silence = aged_silence_evidence_json(ended->state, now_ms); silence && !silence->empty()) {
      properties["silence"] = *silence;
    }
    if (ended->asks) properties["asks"] = *ended->asks;
    diagnostics::track_product_event(state_database, "desktop.director_turn_abandoned", properties);
  }
}

std::optional<std::string> read_live_turn_asking_agent(const std::filesystem::path& support_folder,
                                                       std::string_view operation_id) {
  auto state = turn_records::read_turn_live_state_file(support_folder.string(), operation_id);
  if (!state) return std::nullopt;
  return turn_records::live_asking_agent(*state);
}

ClaudeCodeSessionStart record_claude_code_session_start(const std::filesystem::path& exit_record,
                                                        const std::filesystem::path& state_database,
                                                        std::string_view chat_id) {
  std::error_code ignored;
  std::filesystem::remove(exit_record, ignored);
  std::string session_id;
  for (char c : common::new_uuid_v4()) {
    if (c != '-') session_id.push_back(c);
  }
  nlohmann::json properties = {{"surface", "composer"}, {"sessionId", session_id}, {"chatId", chat_id}};
  (void)diagnostics::track_product_event(state_database, "desktop.claude_code_session_started", properties);
  return {std::move(session_id), platform::clock().now()};
}

void record_turn_event_in_background(std::string thread_name, std::string event, nlohmann::json properties,
                                     std::filesystem::path state_database) {
  auto thread = common::spawn_named(
      std::move(thread_name),
      [event = std::move(event), properties = std::move(properties), database = std::move(state_database)] {
        (void)native::emit_product_event(database, event, properties);
      });
  if (thread) thread->detach();
}

}  // namespace quillory::director
