#include "director/turn_side_tables.h"

#include <map>
#include <mutex>

#include "stage_host/project_path_locks.h"
#include "director/turn_preparation.h"
#include "director/turn_timing_figures.h"

namespace quillory::director {
namespace {

// One table: an ordered map under its own lock, made on first use and kept until exit.
template <class Value>
struct SideTable {
  std::mutex mutex;
  std::map<std::string, Value, std::less<>> entries;

  void put(std::string_view key, Value value) {
    std::lock_guard guard(mutex);
    entries.insert_or_assign(std::string(key), std::move(value));
  }
  std::optional<Value> take(std::string_view key) {
    std::lock_guard guard(mutex);
    const auto found = entries.find(key);
    if (found == entries.end()) return std::nullopt;
    Value value = std::move(found->second);
    entries.erase(found);
    return value;
  }
  std::optional<Value> read(std::string_view key) {
    std::lock_guard guard(mutex);
    const auto found = entries.find(key);
    if (found == entries.end()) return std::nullopt;
    return found->second;
  }
  void clear() {
    std::lock_guard guard(mutex);
    entries.clear();
  }
};

SideTable<TurnAttempt>& attempts() {
  static SideTable<TurnAttempt> table;
  return table;
}
SideTable<std::vector<PathPair>>& lease_overwrites() {
  static SideTable<std::vector<PathPair>> table;
  return table;
}
SideTable<nlohmann::json>& result_copies() {
  static SideTable<nlohmann::json> table;
  return table;
}
SideTable<std::uint32_t>& poll_errors() {
  static SideTable<std::uint32_t> table;
  return table;
}
SideTable<std::vector<PathPair>>& changed_file_pairs() {
  static SideTable<std::vector<PathPair>> table;
  return table;
}
SideTable<TurnDiagnosticsReport>& diagnostics_reports() {
  static SideTable<TurnDiagnosticsReport> table;
  return table;
}
SideTable<std::uint64_t>& item_counts() {
  static SideTable<std::uint64_t> table;
  return table;
}

}  // namespace

bool TurnDiagnosticsReport::empty() const {
  return !read_error && !codex_attempts && !codex_log_error && !cleanup_note && !codex_errors &&
         !app_server_start && !failure_details;
}

std::optional<nlohmann::json> take_turn_timing(std::string_view operation_id) {
  auto timing = take_turn_timing_record(operation_id);
  if (!timing) return std::nullopt;
  return turn_timing_figures(*timing);
}

std::vector<std::string> take_turn_claimed_paths(std::string_view operation_id) {
  const std::string owner = "turn-" + std::string(operation_id);
  auto& table = stage_host::project_path_lock_table();
  std::lock_guard guard(table.mutex);
  const auto found = table.turn_paths.find(owner);
  if (found == table.turn_paths.end()) return {};
  std::vector<std::string> paths(std::make_move_iterator(found->second.begin()),
                                 std::make_move_iterator(found->second.end()));
  table.turn_paths.erase(found);
  return paths;
}

void record_turn_attempt(std::string_view operation_id, TurnAttempt attempt) {
  attempts().put(operation_id, std::move(attempt));
}

std::optional<TurnAttempt> read_turn_attempt(std::string_view operation_id) { return attempts().read(operation_id); }

std::optional<TurnAttempt> take_turn_attempt(std::string_view operation_id) { return attempts().take(operation_id); }

bool take_project_share_mark(std::string_view operation_id) {
  // The project-share set is the displaced-turn set that registering a turn's project fills.
  return take_displaced_turn(operation_id);
}

void add_turn_lease_overwrite(std::string_view operation_id, std::string path, std::string holder) {
  auto& table = lease_overwrites();
  std::lock_guard guard(table.mutex);
  auto& pairs = table.entries[std::string(operation_id)];
  if (pairs.size() >= kTurnLeaseOverwritesMax) return;
  pairs.emplace_back(std::move(path), std::move(holder));
}

std::vector<PathPair> take_turn_lease_overwrites(std::string_view operation_id) {
  return lease_overwrites().take(operation_id).value_or(std::vector<PathPair>{});
}

void put_turn_result_copy(std::string_view operation_id, nlohmann::json result) {
  result_copies().put(operation_id, std::move(result));
}

std::optional<nlohmann::json> take_turn_result_copy(std::string_view operation_id) {
  return result_copies().take(operation_id);
}

void register_turn_poll_errors(std::string_view operation_id) { poll_errors().put(operation_id, 0); }

void raise_turn_poll_errors(std::string_view operation_id, std::uint32_t count) {
  auto& table = poll_errors();
  std::lock_guard guard(table.mutex);
  const auto found = table.entries.find(operation_id);
  if (found == table.entries.end()) return;
  found->second = std::max(found->second, count);
}

std::optional<std::uint32_t> read_turn_poll_errors(std::string_view operation_id) {
  return poll_errors().read(operation_id);
}

bool take_turn_poll_errors_mark(std::string_view operation_id) { return poll_errors().take(operation_id).has_value(); }

void put_changed_file_pairs(std::string_view operation_id, std::vector<PathPair> pairs) {
  changed_file_pairs().put(operation_id, std::move(pairs));
}

std::vector<PathPair> take_changed_file_pairs(std::string_view operation_id) {
  return changed_file_pairs().take(operation_id).value_or(std::vector<PathPair>{});
}

void store_turn_report(std::string_view operation_id, const TurnDiagnosticsReport& report) {
  if (report.empty()) return;
  diagnostics_reports().put(operation_id, report);
}

void set_turn_report_details(std::string_view operation_id, nlohmann::json details) {
  auto& table = diagnostics_reports();
  std::lock_guard guard(table.mutex);
  table.entries[std::string(operation_id)].failure_details = std::move(details);
}

std::optional<TurnDiagnosticsReport> take_turn_diagnostics_report(std::string_view operation_id) {
  return diagnostics_reports().take(operation_id);
}

void put_turn_item_count(std::string_view operation_id, std::uint64_t count) {
  item_counts().put(operation_id, count);
}

TurnItemCount take_turn_item_count(std::string_view operation_id) {
  const auto count = item_counts().take(operation_id);
  if (!count) return {};
  return {true, *count};
}

void reset_turn_side_tables_for_tests() {
  attempts().clear();
  lease_overwrites().clear();
  result_copies().clear();
  poll_errors().clear();
  changed_file_pairs().clear();
  diagnostics_reports().clear();
  item_counts().clear();
}

}  // namespace quillory::director
