#pragma once
// The structured arguments of interface commands, the enumerations that cross the command
// boundary in either direction, and the records of the same family that the program reads
// from files, settings rows and service answers. Each record's reader and writer come from its
// field list (lib/command_json.h): the JSON keys below are the contract with the interface and
// with the stored data. Unknown keys are ignored; a repeated key fails.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "lib/command_json.h"
#include "project_stage/file_dialog_mode.h"

namespace quillory::lib {

// ---- enumerations read from command arguments ----

enum class UpdateCheckSource : std::uint8_t { launch, foreground, while_open, menu, card, required };
enum class UpdateTrigger : std::uint8_t { button, required, dock };
// The screen of the main window that `show_app_window` asks for.
enum class AppWindowScreen : std::uint8_t { ship, chat, home };
enum class TurnKind : std::uint8_t { ask, build };

template <>
struct EnumNames<UpdateCheckSource> {
  static constexpr std::string_view type_name = "UpdateCheckSource";
  static constexpr std::array<std::string_view, 6> values{"launch", "foreground", "while_open", "menu", "card", "required"};
};
template <>
struct EnumNames<UpdateTrigger> {
  static constexpr std::string_view type_name = "UpdateTrigger";
  static constexpr std::array<std::string_view, 3> values{"button", "required", "dock"};
};
template <>
struct EnumNames<AppWindowScreen> {
  static constexpr std::string_view type_name = "AppWindowScreen";
  static constexpr std::array<std::string_view, 3> values{"ship", "chat", "home"};
};
template <>
struct EnumNames<TurnKind> {
  static constexpr std::string_view type_name = "TurnKind";
  static constexpr std::array<std::string_view, 2> values{"ask", "build"};
};

// ---- enumerations written at the boundary by other subsystems' records ----

// Why a download is paused, and who paused it.
enum class DownloadPauseReason : std::uint8_t { network, drive_missing, game_running };
enum class DownloadPausedBy : std::uint8_t { developer, system };
// The severity of a compatibility finding of a folder scan.
enum class CompatibilitySeverity : std::uint8_t { supported, advisory, inspect_only, blocking };
// Why the coding agent refuses to run for this account.
enum class ClaudeCodeRefusal : std::uint8_t { plan_not_included, region_not_supported, org_not_allowed };
// What became of a request to cancel an account sign-in attempt.
enum class SignInCancelDisposition : std::uint8_t { accepted, not_cancellable, already_settled, not_found };

template <>
struct EnumNames<DownloadPauseReason> {
  static constexpr std::string_view type_name = "DownloadPauseReason";
  static constexpr std::array<std::string_view, 3> values{"network", "drive_missing", "game_running"};
};
template <>
struct EnumNames<DownloadPausedBy> {
  static constexpr std::string_view type_name = "DownloadPausedBy";
  static constexpr std::array<std::string_view, 2> values{"developer", "system"};
};
template <>
struct EnumNames<CompatibilitySeverity> {
  static constexpr std::string_view type_name = "CompatibilitySeverity";
  static constexpr std::array<std::string_view, 4> values{"supported", "advisory", "inspect_only", "blocking"};
};
template <>
struct EnumNames<ClaudeCodeRefusal> {
  static constexpr std::string_view type_name = "ClaudeCodeRefusal";
  static constexpr std::array<std::string_view, 3> values{"plan_not_included", "region_not_supported",
                                                          "org_not_allowed"};
};
template <>
struct EnumNames<SignInCancelDisposition> {
  static constexpr std::string_view type_name = "SignInCancelDisposition";
  static constexpr std::array<std::string_view, 4> values{"accepted", "notCancellable", "alreadySettled", "notFound"};
};

// ---- argument records of commands ----

// A video recording run to attach to a dock turn.
struct DockAskVideoRun {
  std::string kind;
  std::string project_folder;
  friend bool operator==(const DockAskVideoRun&, const DockAskVideoRun&) = default;
};

// A chat turn to start from the editor's dock. Written back with all four keys.
struct DockAskTurn {
  std::string message;
  std::vector<std::string> attachments;
  std::optional<TurnKind> turn_kind;
  std::optional<DockAskVideoRun> video_run;
  friend bool operator==(const DockAskTurn&, const DockAskTurn&) = default;
};

// What the interface asks the engine editor's dock to show or do (`ask_dock`, key `ask`).
struct DockAsk {
  std::string session_id;
  bool show = false;
  std::optional<DockAskTurn> turn;
  std::optional<nlohmann::json> context;
  std::optional<std::string> draft;
  std::optional<nlohmann::json> run;
  friend bool operator==(const DockAsk&, const DockAsk&) = default;
};

// One console line of a game running in a browser tab (`web_play_output`, key `lines`).
struct TabRunLine {
  std::string text;
  friend bool operator==(const TabRunLine&, const TabRunLine&) = default;
};

// The end of such a run (`web_play_output`, key `ended`).
struct TabRunEnd {
  std::string reason;
  std::optional<std::int64_t> code;
  friend bool operator==(const TabRunEnd&, const TabRunEnd&) = default;
};

// A message the interface already holds.
struct KnownMessage {
  std::string id;
  std::uint64_t revision = 0;
  friend bool operator==(const KnownMessage&, const KnownMessage&) = default;
};

// What the interface already shows of a chat (`app_snapshot`, key `messagesAfter`).
struct MessagesAfter {
  std::optional<std::string> id;
  std::vector<KnownMessage> known;
  friend bool operator==(const MessagesAfter&, const MessagesAfter&) = default;
};

// One text document of the store-page package (`steam_page_export`, key `documents`).
struct SteamPageDocument {
  std::string path;
  std::string text;
  friend bool operator==(const SteamPageDocument&, const SteamPageDocument&) = default;
};

// One file of the store-page package (`steam_page_export`, key `assets`).
struct SteamPageAsset {
  std::string kind;
  std::string path;
  std::string name;
  friend bool operator==(const SteamPageAsset&, const SteamPageAsset&) = default;
};

// One tuned value the user keeps in the project (`tune_keep`, key `changes`).
struct TuneKeepChange {
  std::string kind;
  std::optional<std::string> scene;
  std::optional<std::string> node;
  std::optional<std::string> resource;
  std::string property;
  std::string literal;
  std::string label;
  std::string from;
  std::string to;
  friend bool operator==(const TuneKeepChange&, const TuneKeepChange&) = default;
};

// The launch-plan text the interface last read (`write_launch_plan`, key `expected`).
struct LaunchPlanExpected {
  std::string text;
  friend bool operator==(const LaunchPlanExpected&, const LaunchPlanExpected&) = default;
};

// One add-on folder of a plug-in release.
struct PluginInstallAddon {
  std::string name;
  std::string folder;
  friend bool operator==(const PluginInstallAddon&, const PluginInstallAddon&) = default;
};

// An add-on release to install into the chat's game (`plugin_install`, `plugin_update`, key `plugin`).
struct PluginInstallRequest {
  std::string publisher;
  std::string slug;
  std::string name;
  std::string version;
  std::uint64_t release_id = 0;
  std::string sha256;
  std::optional<std::string> license;
  std::vector<PluginInstallAddon> addons;
  bool anyway = false;
  friend bool operator==(const PluginInstallRequest&, const PluginInstallRequest&) = default;
};

// The game template a project and its chat are made from (`template_create_project_chat`, key `template`).
struct TemplateCreateRequest {
  std::string id;
  std::string name;
  std::string version;
  std::string sha256;
  std::string archive_path;
  std::string world_kind;
  friend bool operator==(const TemplateCreateRequest&, const TemplateCreateRequest&) = default;
};

// ---- records read from files, settings and service answers ----

// The file-dialog ask and its filters are the helper mode's own records; commands read and
// write them with the readers below.
using FileDialogFilter = project_stage::FileDialogFilter;
using FileDialogAsk = project_stage::FileDialogAsk;

// The stored record of one connected MCP server (kept in the credential store).
struct McpConnection {
  std::string access_token;
  std::string client_id;
  std::string token_endpoint;
  std::string resource;
  std::optional<std::string> refresh_token;
  std::optional<std::string> revocation_endpoint;
  std::optional<std::string> workspace_name;
  std::optional<std::string> user_name;
  std::optional<std::int64_t> expires_at;
  std::int64_t connected_at = 0;
  friend bool operator==(const McpConnection&, const McpConnection&) = default;
};

// Steam figures of one day or one country.
struct SteamworksActions {
  std::int64_t adds = 0;
  std::int64_t deletes = 0;
  std::int64_t purchases = 0;
  std::int64_t gifts = 0;
  friend bool operator==(const SteamworksActions&, const SteamworksActions&) = default;
};

// The cached Steam sales and wishlist figures of a game, keyed by day and by country.
struct SteamworksCache {
  std::optional<std::string> refused;
  std::optional<std::string> app_min_date;
  std::map<std::string, SteamworksActions> days;
  std::map<std::string, SteamworksActions> countries;
  friend bool operator==(const SteamworksCache&, const SteamworksCache&) = default;
};

// The service's answer when the next-session install link is opened.
struct InstallPageAnswer {
  std::optional<bool> skip_page;
  friend bool operator==(const InstallPageAnswer&, const InstallPageAnswer&) = default;
};

// One entry of the list kept in the settings row `update_install_presses`.
struct UpdateInstallPress {
  std::optional<std::string> operation_id;
  std::string from_version;
  std::optional<std::string> to_version;
  friend bool operator==(const UpdateInstallPress&, const UpdateInstallPress&) = default;
};

// The game's itch.io page record `page.json`.
struct ItchioPage {
  std::string url;
  std::string target;
  std::string title;
  friend bool operator==(const ItchioPage&, const ItchioPage&) = default;
};

// ---- answers written by the same writers ----

// The answer of `cancel_account_sign_in`.
struct SignInCancelAnswer {
  std::string attempt_id;
  SignInCancelDisposition disposition = SignInCancelDisposition::not_found;
  friend bool operator==(const SignInCancelAnswer&, const SignInCancelAnswer&) = default;
};

// The value of the `origin` field that the local-update install writes: always this text.
inline constexpr std::string_view kLocalUpdateInstallOrigin = "install_local_update";

// A file path written as JSON text; a path that is not valid UTF-8 fails with
// "path contains invalid UTF-8 characters".
common::Result<nlohmann::ordered_json> write_path_text(std::string_view path);

// ---- field lists ----

#define QUILLORY_RECORD(type, absent_null)                   \
  template <>                                                \
  struct RecordFields<type> {                                \
    static constexpr std::string_view name = #type;          \
    static constexpr bool absent_as_null = absent_null;      \
    static constexpr auto fields = std::make_tuple(
#define QUILLORY_RECORD_END \
  );                        \
  }                         \
  ;

inline constexpr FieldPresence kRequired = FieldPresence::required;
inline constexpr FieldPresence kOptional = FieldPresence::optional;
inline constexpr FieldPresence kDefaulted = FieldPresence::defaulted;

QUILLORY_RECORD(DockAskVideoRun, false)
    field("kind", &DockAskVideoRun::kind),
    field("projectFolder", &DockAskVideoRun::project_folder)
QUILLORY_RECORD_END

QUILLORY_RECORD(DockAskTurn, true)
    field("message", &DockAskTurn::message),
    field("attachments", &DockAskTurn::attachments, kDefaulted),
    field("turnKind", &DockAskTurn::turn_kind, kOptional),
    field("videoRun", &DockAskTurn::video_run, kOptional)
QUILLORY_RECORD_END

QUILLORY_RECORD(DockAsk, false)
    field("sessionId", &DockAsk::session_id),
    field("show", &DockAsk::show, kDefaulted),
    field("turn", &DockAsk::turn, kOptional),
    field("context", &DockAsk::context, kOptional),
    field("draft", &DockAsk::draft, kOptional),
    field("run", &DockAsk::run, kOptional)
QUILLORY_RECORD_END

QUILLORY_RECORD(TabRunLine, false)
    field("text", &TabRunLine::text)
QUILLORY_RECORD_END

QUILLORY_RECORD(TabRunEnd, false)
    field("reason", &TabRunEnd::reason),
    field("code", &TabRunEnd::code, kOptional)
QUILLORY_RECORD_END

QUILLORY_RECORD(KnownMessage, false)
    field("id", &KnownMessage::id),
    field("revision", &KnownMessage::revision)
QUILLORY_RECORD_END

QUILLORY_RECORD(MessagesAfter, false)
    field("id", &MessagesAfter::id, kOptional),
    field("known", &MessagesAfter::known)
QUILLORY_RECORD_END

QUILLORY_RECORD(SteamPageDocument, false)
    field("path", &SteamPageDocument::path),
    field("text", &SteamPageDocument::text)
QUILLORY_RECORD_END

QUILLORY_RECORD(SteamPageAsset, false)
    field("kind", &SteamPageAsset::kind),
    field("path", &SteamPageAsset::path),
    field("name", &SteamPageAsset::name)
QUILLORY_RECORD_END

QUILLORY_RECORD(TuneKeepChange, false)
    field("kind", &TuneKeepChange::kind),
    field("scene", &TuneKeepChange::scene, kOptional),
    field("node", &TuneKeepChange::node, kOptional),
    field("resource", &TuneKeepChange::resource, kOptional),
    field("property", &TuneKeepChange::property, kDefaulted),
    field("literal", &TuneKeepChange::literal, kDefaulted),
    field("label", &TuneKeepChange::label, kDefaulted),
    field("from", &TuneKeepChange::from, kDefaulted),
    field("to", &TuneKeepChange::to, kDefaulted)
QUILLORY_RECORD_END

QUILLORY_RECORD(LaunchPlanExpected, false)
    field("text", &LaunchPlanExpected::text, kDefaulted)
QUILLORY_RECORD_END

QUILLORY_RECORD(PluginInstallAddon, false)
    field("name", &PluginInstallAddon::name),
    field("folder", &PluginInstallAddon::folder)
QUILLORY_RECORD_END

QUILLORY_RECORD(PluginInstallRequest, false)
    field("publisher", &PluginInstallRequest::publisher),
    field("slug", &PluginInstallRequest::slug),
    field("name", &PluginInstallRequest::name),
    field("version", &PluginInstallRequest::version),
    field("releaseId", &PluginInstallRequest::release_id),
    field("sha256", &PluginInstallRequest::sha256, kDefaulted),
    field("license", &PluginInstallRequest::license, kOptional),
    field("addons", &PluginInstallRequest::addons, kDefaulted),
    field("anyway", &PluginInstallRequest::anyway, kDefaulted)
QUILLORY_RECORD_END

QUILLORY_RECORD(TemplateCreateRequest, false)
    field("id", &TemplateCreateRequest::id),
    field("name", &TemplateCreateRequest::name),
    field("version", &TemplateCreateRequest::version),
    field("sha256", &TemplateCreateRequest::sha256),
    field("archivePath", &TemplateCreateRequest::archive_path),
    field("worldKind", &TemplateCreateRequest::world_kind)
QUILLORY_RECORD_END

QUILLORY_RECORD(FileDialogAsk, false)
    field("kind", &FileDialogAsk::kind),
    field("title", &FileDialogAsk::title, kOptional),
    field("defaultPath", &FileDialogAsk::default_path, kOptional),
    field("fileName", &FileDialogAsk::file_name, kOptional),
    field("filters", &FileDialogAsk::filters),
    field("canCreateDirectories", &FileDialogAsk::can_create_directories)
QUILLORY_RECORD_END

QUILLORY_RECORD(McpConnection, false)
    field("accessToken", &McpConnection::access_token),
    field("clientId", &McpConnection::client_id),
    field("tokenEndpoint", &McpConnection::token_endpoint),
    field("resource", &McpConnection::resource),
    field("refreshToken", &McpConnection::refresh_token, kOptional),
    field("revocationEndpoint", &McpConnection::revocation_endpoint, kOptional),
    field("workspaceName", &McpConnection::workspace_name, kOptional),
    field("userName", &McpConnection::user_name, kOptional),
    field("expiresAt", &McpConnection::expires_at, kOptional),
    field("connectedAt", &McpConnection::connected_at)
QUILLORY_RECORD_END

QUILLORY_RECORD(SteamworksActions, false)
    field("adds", &SteamworksActions::adds),
    field("deletes", &SteamworksActions::deletes),
    field("purchases", &SteamworksActions::purchases),
    field("gifts", &SteamworksActions::gifts)
QUILLORY_RECORD_END

QUILLORY_RECORD(SteamworksCache, false)
    field("refused", &SteamworksCache::refused, kOptional),
    field("appMinDate", &SteamworksCache::app_min_date, kOptional),
    field("days", &SteamworksCache::days),
    field("countries", &SteamworksCache::countries)
QUILLORY_RECORD_END

QUILLORY_RECORD(InstallPageAnswer, false)
    field("skipPage", &InstallPageAnswer::skip_page, kOptional)
QUILLORY_RECORD_END

QUILLORY_RECORD(UpdateInstallPress, false)
    field("operationId", &UpdateInstallPress::operation_id, kOptional),
    field("fromVersion", &UpdateInstallPress::from_version),
    field("toVersion", &UpdateInstallPress::to_version, kOptional)
QUILLORY_RECORD_END

QUILLORY_RECORD(ItchioPage, false)
    field("url", &ItchioPage::url),
    field("target", &ItchioPage::target),
    field("title", &ItchioPage::title)
QUILLORY_RECORD_END

QUILLORY_RECORD(SignInCancelAnswer, false)
    field("attemptId", &SignInCancelAnswer::attempt_id),
    field("disposition", &SignInCancelAnswer::disposition)
QUILLORY_RECORD_END

#undef QUILLORY_RECORD
#undef QUILLORY_RECORD_END

// A filter is read from, and written as, [name, [extension, ...]].
template <>
struct JsonReader<FileDialogFilter> {
  static common::Result<FileDialogFilter> read(const nlohmann::json& value);
};

}  // namespace quillory::lib

namespace quillory::project_stage {
// Beside the type, where the record writers find it.
void to_json(nlohmann::ordered_json& out, const FileDialogFilter& filter);
}  // namespace quillory::project_stage
