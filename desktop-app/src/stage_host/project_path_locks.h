#pragma once
// The project path lock table: the one process-wide record of which holder (a director turn,
// an agent, an outside agent, the creator) may change which file of which game. Claims are
// all-or-nothing, wait up to a deadline for a conflicting holder to let go, and last until the
// holder is released by key or its process ends.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "path_policy/project_root.h"
#include "platform/unique_fd.h"

namespace quillory::stage_host {

// Who holds a path. Every copy shares the one process descriptor, closed with the last copy.
struct PathLockHolder {
  std::string holder_key;          // release goes by it ("turn-...", "session-...", "creator-...")
  std::string chat_id;             // empty for the creator's own operations
  std::string label;               // how a waiting writer is told who holds the file
  std::string kind;                // "creator", "main agent", an agent's name ...
  std::optional<std::string> tag;  // an agent within the holder; a release may require it
  std::shared_ptr<const platform::UniqueFd> process;  // the holder's own process, when it has one
};

// A requested path as the table keys it and as messages show it.
struct LockPath {
  std::string key;      // the project-relative path, '/' separated (case kept: names here are case-sensitive)
  std::string display;  // "res://" + the path as written
};

// One held path.
struct PathHold {
  PathLockHolder holder;
  std::string display_path;
};

// An agent seen working on a game.
struct GamePresence {
  std::string game_key;
  PathLockHolder holder;
  std::chrono::steady_clock::time_point last_seen;
};

// A hold that a reported change went over.
struct OverriddenHold {
  std::string display_path;
  std::string holder_label;
  PathLockHolder reporter;
};

// Who last changed a project file, as the agents of the coordinator report their changes.
struct AgentFileLease {
  std::string turn;     // "turn-" + the writer's turn key
  std::string chat_id;  // the writer's chat
  std::string label;    // how agents and users are told who holds the file
  std::string role;     // "main agent", or the writing sub-agent's role ("agent" when it has none)
  std::optional<std::string> parent_call_id;  // the sub-agent that made the change; none for the main agent
};

// A change reported over a lease of another agent; the lease stayed with `held_by`.
struct LeaseOverwriteRecord {
  AgentFileLease writer;
  std::string display_path;
  std::string held_by;
};

// The table's state; every member is guarded by `mutex`.
struct ProjectPathLockTable {
  std::mutex mutex;
  std::condition_variable changed;  // claimants wait here; notified through notify_waiters
  std::uint64_t wake_generation = 0;

  std::map<std::pair<std::string, std::string>, PathHold> path_holds;  // (namespace, path key)
  std::map<std::string, std::set<std::string>> turn_paths;             // "turn-..." -> display paths
  std::map<std::pair<std::string, std::string>, AgentFileLease> leases;  // (project folder, path key)
  std::vector<LeaseOverwriteRecord> overwrite_log;                       // in arrival order
  std::vector<std::pair<PathLockHolder, std::string>> agent_labels;
  std::vector<GamePresence> game_presence;
  std::vector<OverriddenHold> overridden_holds;
  std::optional<PathLockHolder> run_slot;  // the holder whose game run is up
  bool creator_took_run = false;
};

// The table of this process, made on first use and kept until exit.
[[nodiscard]] ProjectPathLockTable& project_path_lock_table();

// Wakes every claimant waiting on the table. Call with the table's mutex held.
void notify_waiters(ProjectPathLockTable& table);

// The namespace of a held game: its folder's path as text, bytes that are not UTF-8 replaced.
[[nodiscard]] std::string project_lock_namespace(const path_policy::ProjectRoot& root);

// The key and display form of a requested path, the one key of a project file for the path
// locks and the agents' leases: trimmed, '\' as '/', without a leading "res://", empty and "."
// segments dropped, ".." taken back lexically, letter case kept. None when nothing is left, it
// names another scheme ("user://...") or it climbs out of the project ("../x").
[[nodiscard]] std::optional<LockPath> normalize_lock_path(std::string_view text);

// True when `held` does not block `requester`: one holder key, and the held holder carries no
// tag, the same tag, or one of `accepted_tags`.
[[nodiscard]] bool holder_is_compatible(const PathLockHolder& held, const PathLockHolder& requester,
                                        const std::vector<std::string>& accepted_tags);

// Drops every holder whose process has ended (a process that cannot be asked counts as
// running), reporting each ended key once on standard error. True when a path hold went.
// Call with the table's mutex held.
bool prune_exited_holders(ProjectPathLockTable& table);

// Adds a display path to the set of paths of a turn text ("turn-..."; other texts add nothing),
// at most 4,096 paths per turn. Call with the table's mutex held.
void add_turn_held_path(ProjectPathLockTable& table, std::string_view turn_text, const std::string& display_path);
// The same for the turn holding a claim.
void record_turn_path(ProjectPathLockTable& table, const PathLockHolder& requester, const std::string& display_path);

// Asked, with the table's mutex held, whether the claim is still wanted; true gives up.
using ClaimGiveUp = std::function<bool()>;

// Claims every path of `paths` in `game_namespace` for `requester`, all or none, waiting on
// the table in slices of at most 250 ms until `deadline` passes or `give_up` answers true.
// The refusal is "file_held_by_another_agent: " + path + " is being edited by " + the holder's
// label (+ " in another chat on this game") + "; read it, pick another file, or hand the
// change back." (a sentence of its own for "res://project.godot").
[[nodiscard]] common::Result<void> acquire_project_path_locks(std::string_view game_namespace,
                                                              const std::vector<std::string>& paths,
                                                              const PathLockHolder& requester,
                                                              const std::vector<std::string>& accepted_tags,
                                                              std::chrono::nanoseconds deadline,
                                                              const ClaimGiveUp& give_up);

// True when the holder carries `holder_key` and, when a tag is given, that same tag.
[[nodiscard]] bool claim_matches_holder(std::string_view holder_key, const std::optional<std::string>& tag,
                                        const PathLockHolder& holder);

// Removes every matching holder from the path holds, the run slot and the holder lists (the
// others keep their order). True when a path hold went. Call with the table's mutex held.
bool remove_matching_claims(ProjectPathLockTable& table, const std::function<bool(const PathLockHolder&)>& matches);

// Drops every claim of `holder_key` (only those carrying `tag`, when given) and wakes the
// waiting claimants when a path was freed. Never fails; releasing nothing changes nothing.
void release_global_claim(std::string_view holder_key, const std::optional<std::string>& tag);

// The short label that names `holder` to other agents, the same for the agent's later calls:
// its kind without "(", ")", ":" and control characters, at most 40 characters, trimmed ("agent"
// when nothing is left), with " 2", " 3" ... when another agent has it already (case ignored).
// Locks the table itself.
[[nodiscard]] std::string assign_agent_label(const PathLockHolder& holder);

// Notes `holder` as working on the game of `game_key` now and answers whether another agent
// worked on it within the last ten minutes. Locks the table itself.
[[nodiscard]] bool note_agent_on_game(std::string_view game_key, const PathLockHolder& holder);

// The next number of the process-wide counter of the creator's guarded writes (first 0).
[[nodiscard]] std::uint64_t next_creator_operation_number();

}  // namespace quillory::stage_host
