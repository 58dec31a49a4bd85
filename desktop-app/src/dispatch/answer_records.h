#pragma once
// The answer records of interface commands that several modules answer with: storage, projects,
// version control, connectors, accounts, publishing, agents, the project compatibility scan and
// the stage reconciliation. Each is a plain record built by the owning command at the end of
// its work and written once by dispatch/command_json.h (write_answer): keys in field order, each
// row null or left out as its field says. Records of other subsystems nested in these (storage
// locations, remotes, accounts, adapters, engine installs, ...) are kept as the JSON values their
// owners write.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "dispatch/command_json.h"

namespace quillory::dispatch {

// ---- storage, projects ----

struct StorageFreeResult {
  std::uint64_t freed_bytes = 0;
  bool held = false;
};

struct StorageOverview {
  std::vector<nlohmann::json> locations;  // the storage locations as the storage module writes them
  std::optional<std::uint64_t> freeable_bytes;
  std::optional<nlohmann::json> moving;  // the move under way
};

struct StorageMoveResult {
  std::string path;
  std::optional<std::string> leftover;
};

inline constexpr std::string_view kProjectDeleteSchema = "quillory.projectDelete.v1";

enum class HistoryCleanup : std::uint8_t { complete, pending };

struct ProjectDeleteReport {
  std::string schema_version{kProjectDeleteSchema};
  std::vector<std::string> deleted_chat_ids;
  HistoryCleanup history_cleanup = HistoryCleanup::complete;
  bool folder_missing = false;
};

struct NewGamesFolder {
  std::string folder;
  bool chosen = false;
};

struct CreatorZipOpened {
  std::string folder_path;
};

// The new chat's row in its own JSON form (written by the chat rows' writer), then the fallback.
struct TemplateProjectChat {
  nlohmann::ordered_json chat_row = nlohmann::ordered_json::object();
  std::optional<std::string> folder_fallback;
};

// ---- version control ----

struct RepositoryOpened {
  std::string folder_path;
  bool already_here = false;
  std::optional<std::string> submodules_failed;
  std::optional<std::string> folder_fallback;
};

struct RepositoryPublished {
  std::string full_name;
  std::string html_url;
  std::string remote;
};

struct RepositoryCollaborators {
  std::vector<nlohmann::json> people;  // collaborators as the git module writes them
  bool can_manage = false;
};

struct CommitResult {
  std::string short_id;
  std::vector<std::string> unsaved;
};

struct VersionControlRemoteState {
  std::optional<nlohmann::json> remote;
  std::optional<nlohmann::json> github_remote;
  std::uint64_t lfs_bytes = 0;
  std::uint64_t lfs_checkout_bytes = 0;
  std::uint64_t lfs_free_bytes = 0;
};

struct EditorHostClosed {
  bool closed = false;
  std::optional<std::string> reason;
  std::vector<std::string> unsaved;
};

struct VersionControlChange {
  std::string path;
  std::string state;
  std::optional<std::string> from;
  std::optional<std::uint64_t> bytes;
  bool large_without_lfs = false;
};

struct VersionControlCommit {
  std::string sha;
  std::string short_id;
  std::string author;
  std::int64_t at = 0;
  std::string subject;
};

struct VersionControlConflictFile {
  std::string path;
  bool binary = false;
};

struct VersionControlSubmodule {
  std::string path;
  std::string commit;
  std::string state;
  std::vector<std::string> changed;
};

struct VersionControlSync {
  std::uint64_t ahead = 0;
  std::uint64_t behind = 0;
  bool upstream = false;
  bool merging = false;
  std::optional<std::string> branch;
  std::optional<std::string> fetch_failed;
};

struct VersionControlDiff {
  bool binary = false;
  std::string text;
  bool truncated = false;
  std::optional<std::uint64_t> old_bytes;
  std::optional<std::uint64_t> new_bytes;
};

struct VersionControlState {
  bool repository = false;
  bool lfs_rules = false;
};

struct ConflictSide {
  bool present = false;
  std::uint64_t bytes = 0;
  std::optional<std::string> text;
  std::optional<std::string> image;
};

struct ConflictSideOrigin {
  std::optional<std::string> name;
  std::string commit;
  std::string subject;
};

struct ConflictSides {
  std::string path;
  ConflictSide ours;
  ConflictSide theirs;
  ConflictSideOrigin ours_origin;
  ConflictSideOrigin theirs_origin;
};

// Kept in the preview runs' fallback file (written pretty with the rest of that file).
struct GameRendererFallbackRecord {
  std::string game;
  std::string graphics;
  std::string reason;
  std::string at;
};

// One component of the engine probe (written pretty with the rest of the probe record).
struct EngineProbeComponent {
  bool loads = false;
  std::optional<std::string> line;
};

// The compact text of VersionControlState.
std::string version_control_state_record(bool repository, bool lfs_rules);

// ---- connectors, repositories, games, lists ----

struct McpConnectorState {
  std::string id;
  std::string name;
  bool connected = false;
  bool signing_in = false;
  std::optional<std::string> workspace_name;
  std::optional<std::string> user_name;
  std::optional<std::string> error;
};

struct ConnectorModel {
  std::string id;
  std::string label;
  std::optional<std::vector<std::string>> input_modalities;
};

struct ItchioGame {
  std::uint64_t id = 0;
  std::string title;
  std::string url;
  std::string classification;
  bool published = false;
};

struct GithubRepository {
  std::string full_name;
  bool is_private = false;
  std::string clone_url;
  std::string html_url;
  bool empty = false;
};

struct GameRepository {
  std::string full_name;
  bool is_private = false;
  std::string html_url;
  bool godot = false;
};

struct RepositoryInvitation {
  std::uint64_t id = 0;
  std::string full_name;
  std::optional<std::string> inviter;
};

struct OpenProjectLink {
  std::string src;
  std::optional<std::string> creator;
};

struct AllowedFootage {
  std::string path;
  std::uint64_t bytes = 0;
};

// One press of the update-install button, kept in the `update_install_presses` settings row
// and read back from there.
struct UpdateInstallPress {
  std::optional<std::string> operation_id;
  std::string from_version;
  std::optional<std::string> to_version;
  friend bool operator==(const UpdateInstallPress&, const UpdateInstallPress&) = default;
};

// ---- accounts, connectors, publishing, agents ----

struct ConnectorKeyStatus {
  bool connected = false;
  std::optional<std::string> last4;
  std::optional<std::string> note;
  std::optional<std::string> account;
};

struct GithubDeviceStart {
  std::string user_code;
  std::string verification_uri;
  std::int64_t interval = 0;
  std::int64_t expires_in = 0;
};

enum class GithubDevicePollState : std::uint8_t { pending, connected, expired, denied };

// Tagged by `state`: "pending" carries `interval`, "connected" carries `account`.
struct GithubDevicePoll {
  GithubDevicePollState state = GithubDevicePollState::pending;
  std::optional<std::int64_t> interval;
  std::optional<nlohmann::json> account;

  static GithubDevicePoll pending(std::int64_t interval) { return {GithubDevicePollState::pending, interval, {}}; }
  static GithubDevicePoll connected(nlohmann::json account) {
    return {GithubDevicePollState::connected, {}, std::move(account)};
  }
  static GithubDevicePoll expired() { return {GithubDevicePollState::expired, {}, {}}; }
  static GithubDevicePoll denied() { return {GithubDevicePollState::denied, {}, {}}; }
};

struct GithubStatus {
  bool connected = false;
  std::optional<nlohmann::json> account;
};

enum class SignInDisposition : std::uint8_t { accepted, not_cancellable, already_settled, not_found };

struct SignInCancel {
  std::string attempt_id;
  SignInDisposition disposition = SignInDisposition::not_found;
};

// The local clock against the service clock; `wrong` past five minutes either way.
struct ClockStatus {
  std::optional<std::int64_t> offset_s;
  bool wrong = false;

  static constexpr std::int64_t kWrongAfterSeconds = 300;
  static ClockStatus of(std::optional<std::int64_t> offset_s);
};

struct ItchioGameState {
  std::optional<nlohmann::json> page;  // the game's itch.io page record
  std::string version;
};

struct ItchioPushResult {
  std::uint64_t bytes = 0;
  double seconds = 0;  // not finite: written as null
};

struct ButlerReady {
  std::string version;
};

struct DiscordWebhook {
  std::string id;
  std::string name;
  std::string channel_id;
  std::optional<std::string> guild_id;
};

struct DiscordPosted {
  std::string message_id;
  std::optional<std::string> url;
};

struct GpuMemoryReport {
  std::vector<nlohmann::json> gpus;  // one per adapter, as the local models module writes them
  nlohmann::json ollama = nlohmann::json::object();
};

struct ClaudeCodeStatus {
  bool installed = false;
  std::optional<std::string> version;
  std::optional<bool> signed_in;
  std::optional<std::string> auth_method;
  std::optional<std::string> subscription;
  std::optional<std::string> email;
  std::vector<nlohmann::json> models;
  std::optional<std::string> refusal;
  bool chosen = false;
  std::string install_command;
  std::string install_shell{"PowerShell"};
  std::string install_guide_url;
  std::optional<nlohmann::json> update;
};

// Words written under `source` by the local-model records.
enum class LocalModelSource : std::uint8_t { quillory, ollama, lm_studio, folder };
// Words written under `availability` by the asset picker's reference record.
enum class AssetAvailability : std::uint8_t { available, missing };

// ---- the project compatibility scan ----

inline constexpr std::string_view kProjectCompatibilityScanSchema = "quillory.localProjectCompatibilityScan.v2";

struct CompatibilityFinding {
  std::string id;
  std::string category;
  std::string severity;  // "supported", "advisory", "inspect_only" or "blocking"
  std::string title;
  std::string detail;
  std::string row_safe_detail;
};

struct ProjectWithin {
  std::string folder_path;
  std::string relative_path;
  std::optional<std::string> name;
};

struct ProjectCompatibilityScan {
  std::string schema_version{kProjectCompatibilityScanSchema};
  std::string surface;
  std::string pinned_godot_version;
  std::string pinned_engine_series;
  std::string overall;
  std::string capability;
  bool empty_project = false;
  bool godot_project = false;
  bool stage_managed = false;
  std::string card_state;
  std::optional<std::string> world_kind;
  bool quillory_added = false;
  std::optional<std::string> declared_engine_series;
  std::string engine_relation;
  bool godot3_project = false;
  std::string engine_series;
  std::string engine_version;
  bool engine_kept = false;
  std::optional<std::string> project_identity;
  std::vector<CompatibilityFinding> findings;
  std::vector<ProjectWithin> projects_within;
  std::optional<std::string> resolved_folder;
};

// ---- the stage reconciliation ----

inline constexpr std::string_view kReconcileReportSchema = "quillory.localStageReconciliation.v1";

struct ReconcileConflict {
  std::string kind;
  std::string path;
  std::string detail;
};

struct ReconcileReport {
  std::string schema_version{kReconcileReportSchema};
  std::string status;  // "clean" or "stage_owned_conflict"
  std::vector<ReconcileConflict> conflicts;
  std::vector<std::string> stage_owned_files;
  std::vector<std::string> volatile_files;
  std::vector<std::string> ordinary_files;
  std::vector<std::string> safe_actions;
};

// The chat row's keys, then `folderFallback` when there is one.
void to_json(nlohmann::ordered_json& out, const TemplateProjectChat& chat);

}  // namespace quillory::dispatch

// ---- written values and field lists ----

QUILLORY_ENUM_NAMES(dispatch, HistoryCleanup, 2, "complete", "pending")
QUILLORY_ENUM_NAMES(dispatch, GithubDevicePollState, 4, "pending", "connected", "expired", "denied")
QUILLORY_ENUM_NAMES(dispatch, SignInDisposition, 4, "accepted", "notCancellable", "alreadySettled", "notFound")
QUILLORY_ENUM_NAMES(dispatch, LocalModelSource, 4, "quillory", "ollama", "lm_studio", "folder")
QUILLORY_ENUM_NAMES(dispatch, AssetAvailability, 2, "available", "missing")

QUILLORY_RECORD(dispatch, StorageFreeResult, true)
    field("freedBytes", &StorageFreeResult::freed_bytes),
    field("held", &StorageFreeResult::held)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, StorageOverview, true)
    field("locations", &StorageOverview::locations),
    field("freeableBytes", &StorageOverview::freeable_bytes, kNullWhenAbsent),
    field("moving", &StorageOverview::moving, kNullWhenAbsent)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, StorageMoveResult, true)
    field("path", &StorageMoveResult::path),
    field("leftover", &StorageMoveResult::leftover, kNullWhenAbsent)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, ProjectDeleteReport, true)
    field("schemaVersion", &ProjectDeleteReport::schema_version),
    field("deletedChatIds", &ProjectDeleteReport::deleted_chat_ids),
    field("historyCleanup", &ProjectDeleteReport::history_cleanup),
    field("folderMissing", &ProjectDeleteReport::folder_missing)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, NewGamesFolder, true)
    field("folder", &NewGamesFolder::folder),
    field("chosen", &NewGamesFolder::chosen)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, CreatorZipOpened, true)
    field("folderPath", &CreatorZipOpened::folder_path)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, RepositoryOpened, true)
    field("folderPath", &RepositoryOpened::folder_path),
    field("alreadyHere", &RepositoryOpened::already_here),
    field("submodulesFailed", &RepositoryOpened::submodules_failed, kOmittedWhenAbsent),
    field("folderFallback", &RepositoryOpened::folder_fallback, kOmittedWhenAbsent)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, RepositoryPublished, true)
    field("fullName", &RepositoryPublished::full_name),
    field("htmlUrl", &RepositoryPublished::html_url),
    field("remote", &RepositoryPublished::remote)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, RepositoryCollaborators, true)
    field("people", &RepositoryCollaborators::people),
    field("canManage", &RepositoryCollaborators::can_manage)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, CommitResult, true)
    field("short", &CommitResult::short_id),
    field("unsaved", &CommitResult::unsaved)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, VersionControlRemoteState, true)
    field("remote", &VersionControlRemoteState::remote, kNullWhenAbsent),
    field("githubRemote", &VersionControlRemoteState::github_remote, kNullWhenAbsent),
    field("lfsBytes", &VersionControlRemoteState::lfs_bytes),
    field("lfsCheckoutBytes", &VersionControlRemoteState::lfs_checkout_bytes),
    field("lfsFreeBytes", &VersionControlRemoteState::lfs_free_bytes)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, EditorHostClosed, true)
    field("closed", &EditorHostClosed::closed),
    field("reason", &EditorHostClosed::reason, kOmittedWhenAbsent),
    field("unsaved", &EditorHostClosed::unsaved, kOmittedWhenEmpty)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, VersionControlChange, true)
    field("path", &VersionControlChange::path),
    field("state", &VersionControlChange::state),
    field("from", &VersionControlChange::from, kOmittedWhenAbsent),
    field("bytes", &VersionControlChange::bytes, kOmittedWhenAbsent),
    field("largeWithoutLfs", &VersionControlChange::large_without_lfs, kOmittedWhenFalse)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, VersionControlCommit, true)
    field("sha", &VersionControlCommit::sha),
    field("short", &VersionControlCommit::short_id),
    field("author", &VersionControlCommit::author),
    field("at", &VersionControlCommit::at),
    field("subject", &VersionControlCommit::subject)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, VersionControlConflictFile, true)
    field("path", &VersionControlConflictFile::path),
    field("binary", &VersionControlConflictFile::binary)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, VersionControlSubmodule, true)
    field("path", &VersionControlSubmodule::path),
    field("commit", &VersionControlSubmodule::commit),
    field("state", &VersionControlSubmodule::state),
    field("changed", &VersionControlSubmodule::changed, kOmittedWhenEmpty)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, VersionControlSync, true)
    field("ahead", &VersionControlSync::ahead),
    field("behind", &VersionControlSync::behind),
    field("upstream", &VersionControlSync::upstream),
    field("merging", &VersionControlSync::merging),
    field("branch", &VersionControlSync::branch, kOmittedWhenAbsent),
    field("fetchFailed", &VersionControlSync::fetch_failed, kOmittedWhenAbsent)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, VersionControlDiff, true)
    field("binary", &VersionControlDiff::binary),
    field("text", &VersionControlDiff::text),
    field("truncated", &VersionControlDiff::truncated),
    field("oldBytes", &VersionControlDiff::old_bytes, kOmittedWhenAbsent),
    field("newBytes", &VersionControlDiff::new_bytes, kOmittedWhenAbsent)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, VersionControlState, true)
    field("repository", &VersionControlState::repository),
    field("lfsRules", &VersionControlState::lfs_rules)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, ConflictSide, true)
    field("present", &ConflictSide::present),
    field("bytes", &ConflictSide::bytes),
    field("text", &ConflictSide::text, kOmittedWhenAbsent),
    field("image", &ConflictSide::image, kOmittedWhenAbsent)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, ConflictSideOrigin, true)
    field("name", &ConflictSideOrigin::name, kOmittedWhenAbsent),
    field("commit", &ConflictSideOrigin::commit),
    field("subject", &ConflictSideOrigin::subject)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, ConflictSides, true)
    field("path", &ConflictSides::path),
    field("ours", &ConflictSides::ours),
    field("theirs", &ConflictSides::theirs),
    field("oursOrigin", &ConflictSides::ours_origin),
    field("theirsOrigin", &ConflictSides::theirs_origin)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, GameRendererFallbackRecord, true)
    field("game", &GameRendererFallbackRecord::game),
    field("graphics", &GameRendererFallbackRecord::graphics),
    field("reason", &GameRendererFallbackRecord::reason),
    field("at", &GameRendererFallbackRecord::at)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, EngineProbeComponent, true)
    field("loads", &EngineProbeComponent::loads),
    field("line", &EngineProbeComponent::line, kOmittedWhenAbsent)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, McpConnectorState, true)
    field("id", &McpConnectorState::id),
    field("name", &McpConnectorState::name),
    field("connected", &McpConnectorState::connected),
    field("signingIn", &McpConnectorState::signing_in),
    field("workspaceName", &McpConnectorState::workspace_name, kNullWhenAbsent),
    field("userName", &McpConnectorState::user_name, kNullWhenAbsent),
    field("error", &McpConnectorState::error, kNullWhenAbsent)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, ConnectorModel, true)
    field("id", &ConnectorModel::id),
    field("label", &ConnectorModel::label),
    field("inputModalities", &ConnectorModel::input_modalities, kOmittedWhenAbsent)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, ItchioGame, true)
    field("id", &ItchioGame::id),
    field("title", &ItchioGame::title),
    field("url", &ItchioGame::url),
    field("classification", &ItchioGame::classification),
    field("published", &ItchioGame::published)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, GithubRepository, true)
    field("fullName", &GithubRepository::full_name),
    field("private", &GithubRepository::is_private),
    field("cloneUrl", &GithubRepository::clone_url),
    field("htmlUrl", &GithubRepository::html_url),
    field("empty", &GithubRepository::empty)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, GameRepository, true)
    field("fullName", &GameRepository::full_name),
    field("private", &GameRepository::is_private),
    field("htmlUrl", &GameRepository::html_url),
    field("godot", &GameRepository::godot)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, RepositoryInvitation, true)
    field("id", &RepositoryInvitation::id),
    field("fullName", &RepositoryInvitation::full_name),
    field("inviter", &RepositoryInvitation::inviter, kOmittedWhenAbsent)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, OpenProjectLink, true)
    field("src", &OpenProjectLink::src),
    field("creator", &OpenProjectLink::creator, kNullWhenAbsent)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, AllowedFootage, true)
    field("path", &AllowedFootage::path),
    field("bytes", &AllowedFootage::bytes)
QUILLORY_RECORD_END

// Read back from the settings row as well: every key is there, the two optional ones may be null.
QUILLORY_RECORD(dispatch, UpdateInstallPress, true)
    field("operationId", &UpdateInstallPress::operation_id, kOptional),
    field("fromVersion", &UpdateInstallPress::from_version),
    field("toVersion", &UpdateInstallPress::to_version, kOptional)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, ConnectorKeyStatus, true)
    field("connected", &ConnectorKeyStatus::connected),
    field("last4", &ConnectorKeyStatus::last4, kNullWhenAbsent),
    field("note", &ConnectorKeyStatus::note, kOmittedWhenAbsent),
    field("account", &ConnectorKeyStatus::account, kOmittedWhenAbsent)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, GithubDeviceStart, true)
    field("userCode", &GithubDeviceStart::user_code),
    field("verificationUri", &GithubDeviceStart::verification_uri),
    field("interval", &GithubDeviceStart::interval),
    field("expiresIn", &GithubDeviceStart::expires_in)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, GithubDevicePoll, true)
    field("state", &GithubDevicePoll::state),
    field("interval", &GithubDevicePoll::interval, kOmittedWhenAbsent),
    field("account", &GithubDevicePoll::account, kOmittedWhenAbsent)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, GithubStatus, true)
    field("connected", &GithubStatus::connected),
    field("account", &GithubStatus::account, kOmittedWhenAbsent)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, SignInCancel, true)
    field("attemptId", &SignInCancel::attempt_id),
    field("disposition", &SignInCancel::disposition)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, ClockStatus, true)
    field("offsetS", &ClockStatus::offset_s, kNullWhenAbsent),
    field("wrong", &ClockStatus::wrong)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, ItchioGameState, true)
    field("page", &ItchioGameState::page, kNullWhenAbsent),
    field("version", &ItchioGameState::version)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, ItchioPushResult, true)
    field("bytes", &ItchioPushResult::bytes),
    field("seconds", &ItchioPushResult::seconds)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, ButlerReady, true)
    field("version", &ButlerReady::version)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, DiscordWebhook, true)
    field("id", &DiscordWebhook::id),
    field("name", &DiscordWebhook::name),
    field("channelId", &DiscordWebhook::channel_id),
    field("guildId", &DiscordWebhook::guild_id, kNullWhenAbsent)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, DiscordPosted, true)
    field("messageId", &DiscordPosted::message_id),
    field("url", &DiscordPosted::url, kNullWhenAbsent)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, GpuMemoryReport, true)
    field("gpus", &GpuMemoryReport::gpus),
    field("ollama", &GpuMemoryReport::ollama)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, ClaudeCodeStatus, true)
    field("installed", &ClaudeCodeStatus::installed),
    field("version", &ClaudeCodeStatus::version, kNullWhenAbsent),
    field("signedIn", &ClaudeCodeStatus::signed_in, kNullWhenAbsent),
    field("authMethod", &ClaudeCodeStatus::auth_method, kNullWhenAbsent),
    field("subscription", &ClaudeCodeStatus::subscription, kNullWhenAbsent),
    field("email", &ClaudeCodeStatus::email, kNullWhenAbsent),
    field("models", &ClaudeCodeStatus::models),
    field("refusal", &ClaudeCodeStatus::refusal, kNullWhenAbsent),
    field("chosen", &ClaudeCodeStatus::chosen),
    field("installCommand", &ClaudeCodeStatus::install_command),
    field("installShell", &ClaudeCodeStatus::install_shell),
    field("installGuideUrl", &ClaudeCodeStatus::install_guide_url),
    field("update", &ClaudeCodeStatus::update, kOmittedWhenAbsent)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, CompatibilityFinding, true)
    field("id", &CompatibilityFinding::id),
    field("category", &CompatibilityFinding::category),
    field("severity", &CompatibilityFinding::severity),
    field("title", &CompatibilityFinding::title),
    field("detail", &CompatibilityFinding::detail),
    field("rowSafeDetail", &CompatibilityFinding::row_safe_detail, kOmittedWhenEmpty)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, ProjectWithin, true)
    field("folderPath", &ProjectWithin::folder_path),
    field("relativePath", &ProjectWithin::relative_path),
    field("name", &ProjectWithin::name, kNullWhenAbsent)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, ProjectCompatibilityScan, true)
    field("schemaVersion", &ProjectCompatibilityScan::schema_version),
    field("surface", &ProjectCompatibilityScan::surface),
    field("pinnedGodotVersion", &ProjectCompatibilityScan::pinned_godot_version),
    field("pinnedEngineSeries", &ProjectCompatibilityScan::pinned_engine_series),
    field("overall", &ProjectCompatibilityScan::overall),
    field("capability", &ProjectCompatibilityScan::capability),
    field("emptyProject", &ProjectCompatibilityScan::empty_project),
    field("godotProject", &ProjectCompatibilityScan::godot_project),
    field("stageManaged", &ProjectCompatibilityScan::stage_managed),
    field("cardState", &ProjectCompatibilityScan::card_state),
    field("worldKind", &ProjectCompatibilityScan::world_kind, kNullWhenAbsent),
    field("quilloryAdded", &ProjectCompatibilityScan::quillory_added),
    field("declaredEngineSeries", &ProjectCompatibilityScan::declared_engine_series, kNullWhenAbsent),
    field("engineRelation", &ProjectCompatibilityScan::engine_relation),
    field("godot3Project", &ProjectCompatibilityScan::godot3_project),
    field("engineSeries", &ProjectCompatibilityScan::engine_series),
    field("engineVersion", &ProjectCompatibilityScan::engine_version),
    field("engineKept", &ProjectCompatibilityScan::engine_kept),
    field("projectIdentity", &ProjectCompatibilityScan::project_identity, kNullWhenAbsent),
    field("findings", &ProjectCompatibilityScan::findings),
    field("projectsWithin", &ProjectCompatibilityScan::projects_within, kOmittedWhenEmpty),
    field("resolvedFolder", &ProjectCompatibilityScan::resolved_folder, kOmittedWhenAbsent)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, ReconcileConflict, true)
    field("kind", &ReconcileConflict::kind),
    field("path", &ReconcileConflict::path),
    field("detail", &ReconcileConflict::detail)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, ReconcileReport, true)
    field("schemaVersion", &ReconcileReport::schema_version),
    field("status", &ReconcileReport::status),
    field("conflicts", &ReconcileReport::conflicts),
    field("stageOwnedFiles", &ReconcileReport::stage_owned_files),
    field("volatileFiles", &ReconcileReport::volatile_files),
    field("ordinaryFiles", &ReconcileReport::ordinary_files),
    field("safeActions", &ReconcileReport::safe_actions)
QUILLORY_RECORD_END
