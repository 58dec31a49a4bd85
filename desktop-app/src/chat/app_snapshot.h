#pragma once
// The application snapshot: everything the interface shows about the chats, built for one
// command call and dropped once encoded. A full snapshot also looks at the active chat's game
// folder (is it there and still the same folder, can it be played, repaired, must it still be
// built, may the director work in it, are its asset rights settled); a chats-only or
// incremental one does not. `readSteps` records where the time of a build went.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/set_aside.h"
#include "chat/command_records.h"
#include "common/result.h"
#include "director/agent_file_leases.h"
#include "local_state/chats.h"
#include "local_state/messages.h"
#include "native/compatibility_scan.h"
#include "path_policy/project_root.h"
#include "stage_host/agent_state_copies.h"

namespace quillory::chat {

inline constexpr std::int64_t kAppSnapshotSchemaVersion = 19;
// The word `hostMode` carries for the program's own main window; the interface compares with it.
inline constexpr std::string_view kMainWindowHostMode = "app-window";
inline constexpr std::string_view kEditorDockHostMode = "editor-dock";

// One message as the interface receives it.
using ChatMessage = local_state::MessageRow;

struct AssetRights {
  std::string state = "clear";  // "clear", "review_required" or "provenance_conflict"
  std::uint64_t unresolved_count = 0;
  friend bool operator==(const AssetRights&, const AssetRights&) = default;
};

struct AppSnapshot {
  std::string version;
  std::vector<local_state::ChatRow> chats;
  std::optional<local_state::ChatRow> active_chat;
  std::vector<ChatMessage> messages;
  std::optional<std::string> active_chat_folder_status;  // "ok", "missing" or "identity_changed"
  std::optional<std::string> active_chat_capability;
  std::optional<bool> active_chat_repairable;
  std::optional<bool> active_chat_playable;
  std::optional<bool> active_chat_unbuilt;
  std::optional<bool> active_chat_director_enabled;
  AssetRights asset_rights;
  bool active_project_read = false;
  std::map<std::string, std::uint64_t> read_steps;  // milliseconds per step
  std::string host_mode{kMainWindowHostMode};
  std::optional<std::string> host_chat_id;
  std::optional<std::string> chat_host;  // "dock" or "window"
  std::optional<std::string> active_chat_live_operation_id;
  std::vector<assets::SetAsideNotice> active_chat_set_aside;
  std::optional<nlohmann::json> own_ai_usage_claude;
  std::optional<nlohmann::json> own_ai_usage_chatgpt;
  std::vector<local_state::ChatTurnFailure> chat_turn_failures;
  std::map<std::string, std::string> chat_last_asked_at;
  std::map<std::string, std::string> chat_pinned_at;
  std::map<std::string, std::string> chat_archived_at;
  std::vector<std::string> chats_asking;
  std::map<std::string, std::string> chats_asking_agents;
  std::map<std::string, std::uint32_t> chats_running_agents;
  stage_host::AgentHolds agent_holds;
  stage_host::AgentRuns agent_runs;
  director::LeaseOverwriteSummary agent_overwrites;
  std::vector<std::string> chats_on_ask;
  std::vector<std::string> chats_building;
};

struct AppSnapshotRequest {
  std::filesystem::path db_path;
  std::optional<std::filesystem::path> support_folder;
  std::optional<std::string> chat_id;
  bool full = false;  // the folder checks were asked for
  std::optional<MessagesAfter> messages_after;
};

// The project compatibility scan the folder checks use: the scanner of the engine work unless a
// caller hands in another.
using ProjectScanner =
    std::function<common::Result<native::ProjectCompatibilityScan>(const path_policy::ProjectRoot& root)>;
[[nodiscard]] ProjectScanner default_project_scanner();

// Builds the snapshot on the calling thread with its own database connection. Fails only when
// the database cannot be opened or the chat list, the active chat's messages or its running
// operation cannot be read; every other failure becomes a value of the snapshot.
[[nodiscard]] common::Result<AppSnapshot> build_app_snapshot(const AppSnapshotRequest& request,
                                                             const ProjectScanner& scan = default_project_scanner());

struct ChatCapability {
  std::string capability;  // "inspect" or the scan's capability word
  bool playable = false;
  bool director = false;
  friend bool operator==(const ChatCapability&, const ChatCapability&) = default;
};

// What the chat may do with its game, from the scan and the chat's project identity alone.
[[nodiscard]] ChatCapability assess_chat_capability(const dispatch::ProjectCompatibilityScan& scan,
                                                    const std::optional<std::string>& project_identity);

// Adds a step's time to its entry in whole milliseconds, held at the largest 64-bit value.
void add_step_time(std::map<std::string, std::uint64_t>& steps, std::string_view step,
                   std::chrono::nanoseconds elapsed);

// The compact JSON text of the snapshot, keys in the interface's order; or the encoder's message.
[[nodiscard]] common::Result<std::string> encode_app_snapshot(const AppSnapshot& snapshot);

// The process-wide one-shot raised after every full snapshot build: only the first raise runs
// `first`. Safe from any thread.
class FirstFullSnapshotSignal {
 public:
  // True (and `first` run) for the first raise only.
  bool raise(const std::function<void()>& first);
  [[nodiscard]] bool raised() const { return raised_.load(); }

 private:
  std::atomic<bool> raised_{false};
};
[[nodiscard]] FirstFullSnapshotSignal& first_full_snapshot_signal();

}  // namespace quillory::chat
