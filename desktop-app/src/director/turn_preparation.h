#pragma once
// The small steps a director turn calls while it prepares and watches a turn, and the
// process-wide bookkeeping they keep: the project folder each turn works on, the turns another
// exclusive turn displaced, each turn's milestones, the launch context stashed per operation
// and the one hook that streams a turn's text to the interface. Each registry has its own lock
// and a reset for tests.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "director/coordinator_checks.h"
#include "local_state/messages.h"
#include "platform/child_process.h"
#include "runtime/engine_pin.h"

namespace quillory::director {

inline constexpr std::string_view kJobOwnerProgramName = "quillory-job-owner";
inline constexpr std::string_view kDirectorCancelled = "local_director_cancelled";

// A failure with only its code: no diagnostic, phase, retry time or silence; not closing;
// checkpoint 12.
[[nodiscard]] DirectorFailure director_failure_from_code(std::string_view code);
[[nodiscard]] DirectorFailure director_failure_from_code(std::string&& code);
[[nodiscard]] inline DirectorFailure director_failure_from_code(const char* code) {
  return director_failure_from_code(std::string_view(code));
}

// "quillory-job-owner" beside the running program, as a plain file (not a folder, not a link);
// else "local_director_install_incomplete:job_owner_missing" with the close flag set.
[[nodiscard]] std::expected<std::filesystem::path, DirectorFailure> find_job_owner_program();
// The same beside `executable` (the running program's path).
[[nodiscard]] std::expected<std::filesystem::path, DirectorFailure> find_job_owner_program_beside(
    const common::Result<std::string>& executable);

// The engine of the turn: the one chosen for the project folder, leased, or else the engine
// installed beneath `install_root`, pinned. A failure is reported as the set-up step
// "godot_editor" and gives null: the turn goes on without an engine.
[[nodiscard]] runtime::SharedEngine pin_turn_engine(const std::filesystem::path& install_root,
                                                    const std::filesystem::path& project_folder,
                                                    const std::filesystem::path& db_path);

// Milliseconds from now (the clock seam) to the deadline, at least 10,000.
[[nodiscard]] std::uint64_t turn_timeout_ms(std::chrono::steady_clock::time_point deadline);
// Milliseconds since 1970 by the wall clock; 0 before 1970.
[[nodiscard]] std::uint64_t unix_time_ms();

// What a running operation shares with the command that may stop it. The stop command sets
// `stop` while holding `chat_write`, and every chat write of the turn holds the same lock and
// checks the flag first: a write is either in the chat before the stop or never.
struct OperationControl {
  std::mutex chat_write;
  std::atomic<bool> stop{false};
};
// Sets the stop flag under the chat write lock.
void request_operation_stop(OperationControl& control);
using SharedOperationControl = std::shared_ptr<OperationControl>;

// "local_director_cancelled" once the stop flag is set; nothing otherwise or without a record.
[[nodiscard]] std::optional<DirectorFailure> check_turn_stopped(const SharedOperationControl& control);
[[nodiscard]] bool turn_stop_requested(const std::optional<SharedOperationControl>& holder);

// Registers the folder a turn works on. An exclusive turn displaces every registered exclusive
// turn on the same folder (folder texts compared exactly: folders differing in case are
// different folders here).
void register_turn_project_folder(std::string_view turn_key, const std::filesystem::path& folder, bool exclusive);
struct TurnProjectFolder {
  std::string folder;
  bool exclusive = false;
};
[[nodiscard]] std::optional<TurnProjectFolder> turn_project_folder(std::string_view turn_key);
void remove_turn_project_folder(std::string_view turn_key);
// Takes the key out of the displaced set; true when it was there.
[[nodiscard]] bool take_displaced_turn(std::string_view turn_key);

// A turn's timing record as far as its milestones go.
struct TurnMilestone {
  std::string name;
  std::chrono::steady_clock::time_point at;
};
struct TurnTiming {
  std::chrono::steady_clock::time_point started;
  std::optional<std::chrono::steady_clock::time_point> first_text;
  std::optional<std::chrono::steady_clock::time_point> first_action;
  std::vector<TurnMilestone> milestones;
};
void register_turn_timing(std::string_view turn_key);
// Inserts a fresh record that starts at `started`; an earlier record of the key is dropped.
void start_turn_clock(std::string_view turn_key, std::chrono::steady_clock::time_point started);
// Takes the key's record out; none when it has none.
[[nodiscard]] std::optional<TurnTiming> take_turn_timing_record(std::string_view turn_key);
void remove_turn_timing(std::string_view turn_key);
// Appends the milestone with the current time; only its first occurrence counts, and an
// unregistered key changes nothing.
void mark_turn_milestone(std::string_view turn_key, std::string_view name);
[[nodiscard]] std::optional<TurnTiming> turn_timing(std::string_view turn_key);
// Stamp the turn's first action or first streamed text with the current time, unless it is
// stamped already or the key is not registered.
void stamp_turn_first_action(std::string_view turn_key);
void stamp_turn_first_text(std::string_view turn_key);

void stash_operation_launch(std::string_view operation_id, nlohmann::json launch);
[[nodiscard]] std::optional<nlohmann::json> take_operation_launch(std::string_view operation_id);
// A copy of the stashed value, left in place for the command that stashed it.
[[nodiscard]] std::optional<nlohmann::json> read_operation_launch(std::string_view operation_id);

// The messages whose role is "user" or "assistant" and whose content is not blank, in order.
[[nodiscard]] std::vector<const local_state::MessageRow*> select_conversation_messages(
    const std::vector<local_state::MessageRow>& messages);

// The string "file" member of each object, in order; other values are skipped.
[[nodiscard]] std::vector<std::string> file_names_of_entries(const std::vector<nlohmann::json>& entries);

// The first hook installed stays for the process; later ones are dropped uncalled.
using TurnStreamHook = std::function<void(std::string_view text)>;
void install_turn_stream_hook(TurnStreamHook hook);
// Calls the installed hook; nothing happens without one.
void emit_turn_stream(std::string_view text);

struct DirectorChild;
using CoordinatorChild = DirectorChild;
// The exit code (remembered once seen), nothing while the child runs, or
// "local_director_wait_failed:" + the system's text. Asks the child's pidfd; never blocks.
[[nodiscard]] common::Result<std::optional<int>> try_wait_coordinator(CoordinatorChild& child);

// An outcome goes on unchanged; "local_director_cancelled" stops the turn; any other refusal is
// logged as "director_asset_publication_refused:<error>" and the turn goes on without it.
[[nodiscard]] std::expected<std::optional<nlohmann::json>, DirectorFailure> settle_asset_publication_step(
    common::Result<nlohmann::json> outcome);

// Tests only: empties every registry (the stream hook included).
void reset_turn_registries_for_tests();

}  // namespace quillory::director
