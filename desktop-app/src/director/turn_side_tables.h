#pragma once
// Per-turn side tables: process-wide maps keyed by the turn's operation id in which the layers
// of a turn (the turn body, the output reader, the turn pipe's tools, interface commands that
// arrive while the turn runs) park what the turn command takes out once the turn has settled.
// Each table has its own lock, held for one map operation; no accessor holds two. Taking from
// a table where nothing was put gives none, an empty list or false.
//
// Order of the takes at the end of a turn: diagnostics report, attempt, item count, turn result
// copy, poll-errors mark, timing, changed file pairs, lease overwrites, claimed paths,
// project-share mark.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillory::director {

inline constexpr std::size_t kTurnLeaseOverwritesMax = 512;

// The attempt record the retry loop keeps for a turn.
struct TurnAttempt {
  std::optional<std::string> details;
  std::uint32_t binding_retry = 0;
  std::uint8_t provider_retry = 0;
  friend bool operator==(const TurnAttempt&, const TurnAttempt&) = default;
};

// The diagnostic picture of a turn's coordinator run. Empty when every optional part is absent
// (`attempts_reported` is not looked at).
struct TurnDiagnosticsReport {
  std::optional<std::string> read_error;
  std::optional<std::vector<nlohmann::json>> codex_attempts;
  std::optional<std::string> codex_log_error;
  std::optional<std::string> cleanup_note;
  std::optional<nlohmann::json> codex_errors;
  std::optional<nlohmann::json> app_server_start;
  std::optional<nlohmann::json> failure_details;
  bool attempts_reported = false;

  [[nodiscard]] bool empty() const;
  friend bool operator==(const TurnDiagnosticsReport&, const TurnDiagnosticsReport&) = default;
};

using PathPair = std::pair<std::string, std::string>;

// Turn clocks: the clock table is the milestone table of the turn's preparation
// (`start_turn_clock`, `mark_turn_milestone`); the take gives the clock as its timing figures.
[[nodiscard]] std::optional<nlohmann::json> take_turn_timing(std::string_view operation_id);

// Claimed paths: the set of the holder "turn-<operation id>" in the path lock table, taken out
// whole, in ascending byte order.
[[nodiscard]] std::vector<std::string> take_turn_claimed_paths(std::string_view operation_id);

// Attempts.
void record_turn_attempt(std::string_view operation_id, TurnAttempt attempt);
[[nodiscard]] std::optional<TurnAttempt> read_turn_attempt(std::string_view operation_id);
[[nodiscard]] std::optional<TurnAttempt> take_turn_attempt(std::string_view operation_id);

// Project-share set: whether the turn shared its project with another exclusive turn.
[[nodiscard]] bool take_project_share_mark(std::string_view operation_id);

// Lease overwrites: (path, holder) pairs, at most 512 per turn (later ones are not kept).
void add_turn_lease_overwrite(std::string_view operation_id, std::string path, std::string holder);
[[nodiscard]] std::vector<PathPair> take_turn_lease_overwrites(std::string_view operation_id);

// Turn result copies.
void put_turn_result_copy(std::string_view operation_id, nlohmann::json result);
[[nodiscard]] std::optional<nlohmann::json> take_turn_result_copy(std::string_view operation_id);

// Poll errors: present from the turn's start (count 0) until taken; a report only raises the
// count of a present key.
void register_turn_poll_errors(std::string_view operation_id);
void raise_turn_poll_errors(std::string_view operation_id, std::uint32_t count);
[[nodiscard]] std::optional<std::uint32_t> read_turn_poll_errors(std::string_view operation_id);
[[nodiscard]] bool take_turn_poll_errors_mark(std::string_view operation_id);

// Changed file pairs.
void put_changed_file_pairs(std::string_view operation_id, std::vector<PathPair> pairs);
[[nodiscard]] std::vector<PathPair> take_changed_file_pairs(std::string_view operation_id);

// Turn diagnostics reports: a store replaces the entry whole (an empty report is not stored);
// details are set on the entry, made empty first when there is none.
void store_turn_report(std::string_view operation_id, const TurnDiagnosticsReport& report);
void set_turn_report_details(std::string_view operation_id, nlohmann::json details);
[[nodiscard]] std::optional<TurnDiagnosticsReport> take_turn_diagnostics_report(std::string_view operation_id);

// Item count.
struct TurnItemCount {
  bool found = false;
  std::uint64_t count = 0;
};
void put_turn_item_count(std::string_view operation_id, std::uint64_t count);
[[nodiscard]] TurnItemCount take_turn_item_count(std::string_view operation_id);

// Tests only: empties the tables kept here (the clock, claimed-path and project tables are
// emptied by their own owners' resets).
void reset_turn_side_tables_for_tests();

}  // namespace quillory::director
