#include "chat/app_snapshot.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <utility>

#include "assets/asset_rights.h"
#include "chat/chat_rows.h"
#include "common/json.h"
#include "dispatch/command_json.h"
#include "framework/quillory_version.h"
#include "local_state/chat_bindings.h"
#include "local_state/chat_marks.h"
#include "local_state/connection.h"
#include "local_state/settings.h"
#include "local_state/turn_queries.h"
#include "native/stage_contract.h"
#include "path_policy/root_binding.h"
#include "platform/clock.h"
#include "platform/path_lookup.h"
#include "project_stage/stage_records.h"
#include "project_stage/storage_folders.h"
#include "runtime/desktop_presence.h"
#include "turn_records/live_state.h"
#include "turn_undo/stage_namespace.h"

namespace quillory::chat {

namespace {

using Clock = std::chrono::steady_clock;

void log_line(std::string_view prefix, std::string_view detail) {
  std::string line(prefix);
  line.append(detail);
  line.push_back('\n');
  std::cerr << line;
}

// Times one step from its start to the moment it is dropped.
class StepTimer {
 public:
  StepTimer(std::map<std::string, std::uint64_t>& steps, std::string_view step)
      : steps_(steps), step_(step), started_(platform::clock().now()) {}
  ~StepTimer() { add_step_time(steps_, step_, platform::clock().now() - started_); }
  StepTimer(const StepTimer&) = delete;
  StepTimer& operator=(const StepTimer&) = delete;

 private:
  std::map<std::string, std::uint64_t>& steps_;
  std::string_view step_;
  Clock::time_point started_;
};

bool has_stage_finding(const dispatch::ProjectCompatibilityScan& scan) {
  return std::any_of(scan.findings.begin(), scan.findings.end(),
                     [](const dispatch::CompatibilityFinding& finding) { return finding.category == "stage"; });
}

// The rights check's outcome mapped onto the interface's words.
AssetRights rights_of(const common::Result<assets::RightsReview>& outcome) {
  if (!outcome) return AssetRights{"provenance_conflict", 1};
  if (!*outcome || **outcome == 0) return AssetRights{"clear", 0};
  return AssetRights{"review_required", **outcome};
}

common::Result<assets::RightsReview> review_rights(local_state::LocalStateConnection& connection,
                                                   const common::Result<path_policy::ProjectRoot>& root,
                                                   const std::optional<std::string>& project_identity) {
  if (!root) return std::unexpected(root.error());
  auto binding = assets::bind_local_asset_project(*root, project_identity);
  if (!binding) return std::unexpected(binding.error());
  if (*binding) return assets::review_bound_asset_rights(connection, *root, **binding);
  return assets::review_copied_asset_references(*root);
}

// Step 5: whether the game can be played now.
bool playable_of(const dispatch::ProjectCompatibilityScan& scan, const ChatCapability& assessed,
                 const std::optional<std::string>& project_identity, const path_policy::ProjectRoot& root) {
  if (!assessed.playable) return false;
  if (scan.capability == "native") return true;
  if (scan.capability != "stage" || !scan.stage_managed) return false;
  if (project_identity && (!scan.project_identity || *scan.project_identity != *project_identity)) return false;
  if (project_stage::read_stage_manifest_project_identity(root)) return true;
  return turn_undo::check_stage_namespace(root, project_identity, project_stage::stage_record_services()).has_value();
}

// Step 3.6: adopts the scan's project identity for the folder, or releases the folder's.
void settle_identity(local_state::LocalStateConnection& connection, local_state::ChatRow& chat,
                     const dispatch::ProjectCompatibilityScan& scan) {
  if (!chat.project_identity && scan.project_identity) {
    auto adopted = local_state::adopt_folder_project_identity(connection, chat.id, *scan.project_identity);
    if (adopted) {
      chat.project_identity = scan.project_identity;
    } else {
      log_line("chat_identity_adoption_failed:", adopted.error().text());
    }
    return;
  }
  if (chat.project_identity && !scan.project_identity && !scan.stage_managed && !has_stage_finding(scan)) {
    auto released = local_state::release_folder_project_identity(connection, chat.id);
    if (!released) {
      log_line("chat_identity_release_failed:", released.error().text());
    } else if (*released > 0) {
      log_line("chat_identity_released:", std::to_string(*released));
      chat.project_identity.reset();
    }
  }
}

// Steps 3 to 7 for the active chat of a full snapshot.
void check_active_folder(const AppSnapshotRequest& request, const ProjectScanner& scan_project,
                         local_state::LocalStateConnection& connection, local_state::ChatRow& chat,
                         AppSnapshot& snapshot) {
  auto& steps = snapshot.read_steps;
  std::string status;
  {
    StepTimer timer(steps, "folder");
    if (!platform::read_path_facts(chat.folder_path)) {
      status = "missing";
    } else {
      status = path_policy::open_selected_folder_root(chat.folder_path, chat.folder_filesystem_identity)
                   ? "ok"
                   : "identity_changed";
    }
  }
  auto root = [&] {
    StepTimer timer(steps, "open");
    return path_policy::open_project_root(chat.folder_path, chat.folder_filesystem_identity);
  }();

  std::optional<native::ProjectCompatibilityScan> scan;
  std::optional<ChatCapability> assessed;
  if (status == "ok") {
    {
      StepTimer timer(steps, "recovery");
      auto transactions = assets::asset_transactions_root(request.db_path, chat);
      if (!transactions) log_line("asset_library_retention_snapshot_check_failed:", transactions.error().text());
      if (!transactions || *transactions) {
        if (auto recovered = project_stage::recover_project_local_assets(request.db_path, chat); !recovered) {
          log_line("asset_library_retention_snapshot_retry_pending:", recovered.error().text());
        }
      }
    }
    if (root) {
      if (request.support_folder) {
        StepTimer timer(steps, "contract");
        native::restore_stage_contract(request.db_path, *request.support_folder, *root);
      }
      {
        StepTimer timer(steps, "scan");
        if (auto scanned = scan_project(*root)) scan = std::move(*scanned);
      }
    }
    if (scan) {
      StepTimer timer(steps, "identity");
      settle_identity(connection, chat, scan->report);
      assessed = assess_chat_capability(scan->report, chat.project_identity);
      snapshot.active_chat_capability = assessed->capability;
    }
  }
  {
    StepTimer timer(steps, "repairable");
    if (root) {
      snapshot.active_chat_repairable = chat.project_identity.has_value() ||
                                        (scan ? scan->holds_app_leftovers : project_stage::has_leftover_app_records(*root));
    }
  }
  if (scan) {
    StepTimer timer(steps, "playable");
    snapshot.active_chat_playable = root && playable_of(scan->report, *assessed, chat.project_identity, *root);
  }
  if (status == "ok") {
    StepTimer timer(steps, "rights");
    snapshot.asset_rights = rights_of(review_rights(connection, root, chat.project_identity));
  }
  if (scan) {
    snapshot.active_chat_unbuilt = scan->report.empty_project;
    snapshot.active_chat_director_enabled = assessed->director;
  }
  snapshot.active_chat_folder_status = std::move(status);
}

// Step 8.3: the chats whose running turn waits for the user, and how many agents each runs.
void read_live_turns(local_state::LocalStateConnection& connection, const std::filesystem::path& support_folder,
                     AppSnapshot& snapshot) {
  const std::string live_root = support_folder.string();
  auto asking = local_state::list_active_director_turns(connection);
  if (asking) {
    for (const auto& [chat_id, operation_id] : *asking) {
      auto state = turn_records::read_turn_live_state_file(live_root, operation_id);
      if (!state || !turn_records::live_ask_open(*state)) continue;
      snapshot.chats_asking.push_back(chat_id);
      if (auto agent = turn_records::live_asking_agent(*state)) snapshot.chats_asking_agents[chat_id] = *agent;
    }
  }
  auto running = local_state::list_active_director_turns(connection);
  if (running) {
    for (const auto& [chat_id, operation_id] : *running) {
      if (auto count = turn_records::read_live_running_agents(live_root, operation_id)) {
        snapshot.chats_running_agents[chat_id] = *count;
      }
    }
  }
}

template <class T>
T or_empty(common::Result<T> read) {
  return read ? std::move(*read) : T{};
}

}  // namespace

void add_step_time(std::map<std::string, std::uint64_t>& steps, std::string_view step, std::chrono::nanoseconds elapsed) {
  const auto nanos = std::max<std::int64_t>(elapsed.count(), 0);
  const std::uint64_t seconds = static_cast<std::uint64_t>(nanos / 1'000'000'000);
  const std::uint64_t sub_ms = static_cast<std::uint64_t>(nanos % 1'000'000'000) / 1'000'000;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t ms = seconds > (max - sub_ms) / 1000 ? max : seconds * 1000 + sub_ms;
  std::uint64_t& entry = steps[std::string(step)];
  entry = entry > max - ms ? max : entry + ms;
}

ProjectScanner default_project_scanner() {
  return [](const path_policy::ProjectRoot& root) {
    return native::scan_project_compatibility(root, [] { return false; });
  };
}

ChatCapability assess_chat_capability(const dispatch::ProjectCompatibilityScan& scan,
                                      const std::optional<std::string>& project_identity) {
  if (project_identity &&
      (!scan.stage_managed || !scan.project_identity || *scan.project_identity != *project_identity)) {
    return ChatCapability{"inspect", false, false};
  }
  const bool supported = scan.overall == "supported";
  ChatCapability result{scan.capability, false, false};
  result.playable = supported && ((scan.capability == "stage" && scan.stage_managed) || scan.capability == "native");
  if (!project_identity && !scan.stage_managed && !scan.project_identity && !has_stage_finding(scan)) {
    result.director = true;
  } else if (supported && scan.capability == "stage") {
    result.director = project_identity ? scan.stage_managed : scan.empty_project;
  }
  return result;
}

common::Result<AppSnapshot> build_app_snapshot(const AppSnapshotRequest& request, const ProjectScanner& scan_project) {
  AppSnapshot snapshot;
  snapshot.version = std::string(kVersion);
  snapshot.active_project_read = request.full;
  auto& steps = snapshot.read_steps;

  std::optional<local_state::LocalStateConnection> connection;
  std::optional<local_state::ChatRow> active;
  {
    StepTimer timer(steps, "chats");
    auto opened = local_state::open_local_state_db(request.db_path);
    if (!opened) return std::unexpected(opened.error());
    connection.emplace(std::move(*opened));
    auto chats = local_state::list_chats(*connection);
    if (!chats) return std::unexpected(chats.error());
    snapshot.chats = std::move(*chats);

    if (request.chat_id) {
      if (auto asked = local_state::get_chat(*connection, *request.chat_id); asked && *asked) active = std::move(**asked);
    }
    if (!active && !snapshot.chats.empty()) active = snapshot.chats.front();
    if (active) {
      common::Result<std::vector<ChatMessage>> messages = [&] {
        if (!request.messages_after) return local_state::list_chat_messages(*connection, active->id);
        std::map<std::string, std::int64_t> known;
        for (const KnownMessage& message : request.messages_after->known) known[message.id] = message.revision;
        std::optional<std::string_view> anchor;
        if (request.messages_after->id) anchor = *request.messages_after->id;
        return local_state::list_chat_messages_after(*connection, active->id, anchor, known);
      }();
      if (!messages) return std::unexpected(messages.error());
      snapshot.messages = std::move(*messages);
    }
  }

  if (request.full && active) check_active_folder(request, scan_project, *connection, *active, snapshot);

  const auto turns_started = platform::clock().now();
  if (active) {
    auto live = local_state::active_director_operation_of_chat(*connection, active->id);
    if (!live) return std::unexpected(live.error());
    snapshot.active_chat_live_operation_id = std::move(*live);
    if (request.support_folder) {
      snapshot.active_chat_set_aside = assets::read_set_aside_notices(*request.support_folder, *active);
    }
  }
  if (request.support_folder) read_live_turns(*connection, *request.support_folder, snapshot);
  if (auto usage = local_state::read_own_ai_usage_records(*connection)) {
    snapshot.own_ai_usage_claude = std::move(usage->first);
    snapshot.own_ai_usage_chatgpt = std::move(usage->second);
  }
  snapshot.chat_turn_failures = or_empty(local_state::list_failed_last_turns(*connection));
  snapshot.chat_last_asked_at = or_empty(local_state::latest_user_message_times(*connection));
  snapshot.chat_pinned_at = or_empty(local_state::list_chat_pins(*connection));
  snapshot.chat_archived_at = or_empty(local_state::list_chat_archives(*connection));
  snapshot.chats_on_ask = or_empty(local_state::list_ask_mode_chats(*connection));
  snapshot.chats_building = or_empty(local_state::chats_with_active_build_turns(*connection));

  snapshot.agent_holds = stage_host::agent_holds_snapshot();
  snapshot.agent_runs = stage_host::agent_runs_snapshot(runtime::desktop_presence_state() != runtime::kPresenceNotArmed);
  snapshot.agent_overwrites = director::summarize_lease_overwrites();
  snapshot.active_chat = std::move(active);
  add_step_time(steps, "turns", platform::clock().now() - turns_started);
  return snapshot;
}

namespace {

template <class T>
nlohmann::ordered_json optional_value(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

template <class Map>
nlohmann::ordered_json map_value(const Map& map) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [key, value] : map) object[key] = value;
  return object;
}

nlohmann::ordered_json overwrites_value(const director::LeaseOverwriteSummary& overwrites) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [chat_id, agents] : overwrites) {
    nlohmann::ordered_json per_agent = nlohmann::ordered_json::object();
    for (const auto& [agent, entries] : agents) {
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (const auto& [path, held_by] : entries) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["path"] = path;
        entry["heldBy"] = held_by;
        list.push_back(std::move(entry));
      }
      per_agent[agent] = std::move(list);
    }
    object[chat_id] = std::move(per_agent);
  }
  return object;
}

nlohmann::ordered_json usage_value(const std::optional<nlohmann::json>& record) {
  // The stored record keeps its own (sorted) key order.
  return record ? nlohmann::ordered_json::parse(record->dump()) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json message_value(const ChatMessage& message) {
  nlohmann::ordered_json value = local_state::message_row_to_json(message);
  // Lists are left out when absent and when empty alike: the interface takes none as absent.
  for (const char* key : {"attachments", "assetReferences"}) {
    if (auto found = value.find(key); found != value.end() && found->empty()) value.erase(found);
  }
  return value;
}

}  // namespace

common::Result<std::string> encode_app_snapshot(const AppSnapshot& snapshot) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["schemaVersion"] = kAppSnapshotSchemaVersion;
  out["version"] = snapshot.version;
  out["chats"] = nlohmann::ordered_json::array();
  for (const auto& chat : snapshot.chats) out["chats"].push_back(chat_row_json(chat));
  out["activeChat"] = snapshot.active_chat ? chat_row_json(*snapshot.active_chat) : nlohmann::ordered_json(nullptr);
  out["messages"] = nlohmann::ordered_json::array();
  for (const auto& message : snapshot.messages) out["messages"].push_back(message_value(message));
  out["authenticated"] = false;
  out["activeChatFolderStatus"] = optional_value(snapshot.active_chat_folder_status);
  out["activeChatCapability"] = optional_value(snapshot.active_chat_capability);
  out["activeChatRepairable"] = optional_value(snapshot.active_chat_repairable);
  out["activeChatPlayable"] = optional_value(snapshot.active_chat_playable);
  out["activeChatUnbuilt"] = optional_value(snapshot.active_chat_unbuilt);
  out["activeChatDirectorEnabled"] = optional_value(snapshot.active_chat_director_enabled);
  nlohmann::ordered_json rights = nlohmann::ordered_json::object();
  rights["state"] = snapshot.asset_rights.state;
  rights["unresolvedCount"] = snapshot.asset_rights.unresolved_count;
  out["assetRights"] = std::move(rights);
  out["activeProjectRead"] = snapshot.active_project_read;
  out["readSteps"] = map_value(snapshot.read_steps);
  out["hostMode"] = snapshot.host_mode;
  out["hostChatId"] = optional_value(snapshot.host_chat_id);
  out["chatHost"] = optional_value(snapshot.chat_host);
  out["activeChatLiveOperationId"] = optional_value(snapshot.active_chat_live_operation_id);
  nlohmann::ordered_json set_aside = nlohmann::ordered_json::array();
  for (const assets::SetAsideNotice& notice : snapshot.active_chat_set_aside) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["kind"] = notice.kind;
    entry["code"] = notice.code;
    entry["at"] = notice.at;
    entry["family"] = optional_value(notice.family);
    set_aside.push_back(std::move(entry));
  }
  out["activeChatSetAside"] = std::move(set_aside);
  nlohmann::ordered_json usage = nlohmann::ordered_json::object();
  usage["claude"] = usage_value(snapshot.own_ai_usage_claude);
  usage["chatgpt"] = usage_value(snapshot.own_ai_usage_chatgpt);
  out["ownAiUsage"] = std::move(usage);
  nlohmann::ordered_json failures = nlohmann::ordered_json::array();
  for (const auto& failure : snapshot.chat_turn_failures) failures.push_back(local_state::chat_turn_failure_to_json(failure));
  out["chatTurnFailures"] = std::move(failures);
  out["chatLastAskedAt"] = map_value(snapshot.chat_last_asked_at);
  out["chatPinnedAt"] = map_value(snapshot.chat_pinned_at);
  out["chatArchivedAt"] = map_value(snapshot.chat_archived_at);
  out["chatsAsking"] = snapshot.chats_asking;
  out["chatsAskingAgents"] = map_value(snapshot.chats_asking_agents);
  out["chatsRunningAgents"] = map_value(snapshot.chats_running_agents);
  out["agentHolds"] = map_value(snapshot.agent_holds);
  out["agentRuns"] = map_value(snapshot.agent_runs);
  out["agentOverwrites"] = overwrites_value(snapshot.agent_overwrites);
  out["chatsOnAsk"] = snapshot.chats_on_ask;
  out["chatsBuilding"] = snapshot.chats_building;
  return dispatch::answer_json_text(out);
}

bool FirstFullSnapshotSignal::raise(const std::function<void()>& first) {
  if (raised_.exchange(true)) return false;
  if (first) first();
  return true;
}

FirstFullSnapshotSignal& first_full_snapshot_signal() {
  static FirstFullSnapshotSignal signal;
  return signal;
}

}  // namespace quillory::chat
