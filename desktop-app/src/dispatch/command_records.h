#pragma once
// The records and enumerations at the command boundary that belong to no single feature
// module: the screen choice the command table reads itself, the download pause values that
// several download lists share, and the records of subsystems that have no module of their own
// yet (they move there with their commands). Records owned by one feature module live in that
// module's command_records.h. Each reader and writer comes from the record's field list
// (dispatch/command_json.h); unknown keys are ignored, a repeated key fails.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/path_text.h"
#include "common/result.h"
#include "dispatch/command_json.h"

namespace quillory::dispatch {

// ---- enumerations read from command arguments ----

// The screen of the main window that `show_app_window` asks for.
enum class AppWindowScreen : std::uint8_t { ship, chat, home };

// ---- enumerations written at the boundary by several subsystems' records ----

// Why a download is paused, and who paused it (model and tool downloads alike).
enum class DownloadPauseReason : std::uint8_t { network, drive_missing, game_running };
enum class DownloadPausedBy : std::uint8_t { developer, system };

// ---- argument records of commands of subsystems without a module yet ----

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

// ---- records read from files, settings and service answers ----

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

// ---- answers written by the same writers ----

// A file path written as JSON text (the program's one path-text writer).
using common::write_path_text;

}  // namespace quillory::dispatch

// ---- written values and field lists ----

QUILLORY_ENUM_NAMES(dispatch, AppWindowScreen, 3, "ship", "chat", "home")
QUILLORY_ENUM_NAMES(dispatch, DownloadPauseReason, 3, "network", "drive_missing", "game_running")
QUILLORY_ENUM_NAMES(dispatch, DownloadPausedBy, 2, "developer", "system")

QUILLORY_RECORD(dispatch, TabRunLine, false)
    field("text", &TabRunLine::text)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, TabRunEnd, false)
    field("reason", &TabRunEnd::reason),
    field("code", &TabRunEnd::code, kOptional)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, SteamPageDocument, false)
    field("path", &SteamPageDocument::path),
    field("text", &SteamPageDocument::text)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, SteamPageAsset, false)
    field("kind", &SteamPageAsset::kind),
    field("path", &SteamPageAsset::path),
    field("name", &SteamPageAsset::name)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, LaunchPlanExpected, false)
    field("text", &LaunchPlanExpected::text, kDefaulted)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, PluginInstallAddon, false)
    field("name", &PluginInstallAddon::name),
    field("folder", &PluginInstallAddon::folder)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, PluginInstallRequest, false)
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

QUILLORY_RECORD(dispatch, McpConnection, false)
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

QUILLORY_RECORD(dispatch, SteamworksActions, false)
    field("adds", &SteamworksActions::adds),
    field("deletes", &SteamworksActions::deletes),
    field("purchases", &SteamworksActions::purchases),
    field("gifts", &SteamworksActions::gifts)
QUILLORY_RECORD_END

QUILLORY_RECORD(dispatch, SteamworksCache, false)
    field("refused", &SteamworksCache::refused, kOptional),
    field("appMinDate", &SteamworksCache::app_min_date, kOptional),
    field("days", &SteamworksCache::days),
    field("countries", &SteamworksCache::countries)
QUILLORY_RECORD_END

