#include "director/turn_helpers.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>

#include "assets/set_aside.h"
#include "native/failure_reasons.h"
#include "path_policy/project_root.h"
#include "path_policy/root_enumeration.h"
#include "path_policy/rooted_open.h"
#include "path_policy/rooted_read.h"
#include "plugins/project_config.h"

namespace quillory::director {

namespace {

constexpr std::uint64_t kProjectSettingsMaxBytes = 16 * 1024 * 1024;
constexpr std::uint64_t kPluginRecordMaxBytes = 16 * 1024 * 1024;
constexpr std::uint64_t kFolderListingLimit = 100'000;

std::optional<std::string> read_text(const path_policy::ProjectRoot& root, std::string_view relative_path,
                                     std::uint64_t limit) {
  auto bytes = path_policy::project_rooted_read_optional(root, relative_path, limit);
  if (!bytes || !*bytes) return std::nullopt;
  return std::string((*bytes)->begin(), (*bytes)->end());
}

// The names in a folder beneath the game, or none when it cannot be listed.
std::optional<std::vector<std::string>> folder_names(const path_policy::ProjectRoot& game, std::string_view folder) {
  auto child = path_policy::project_rooted_open_child(game, folder);
  if (!child || !*child) return std::nullopt;
  auto names = path_policy::enumerate_bound_root(**child, kFolderListingLimit);
  if (!names) return std::nullopt;
  return std::move(*names);
}

bool starts_with_readme(std::string_view name) {
  constexpr std::string_view readme = "readme";
  if (name.size() < readme.size()) return false;
  for (std::size_t i = 0; i < readme.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != readme[i]) return false;
  }
  return true;
}

bool holds_plugin_cfg(const path_policy::ProjectRoot& game, const std::string& folder) {
  auto bytes = path_policy::project_rooted_read_optional(game, folder + "/plugin.cfg", kPluginRecordMaxBytes);
  return bytes && *bytes;
}

std::optional<std::string> describe_installed_plugin(const path_policy::ProjectRoot& game, const nlohmann::json& entry,
                                                     std::string_view enabled) {
  if (!entry.is_object()) return std::nullopt;
  const auto name = entry.find("name");
  const auto folders_member = entry.find("folders");
  if (name == entry.end() || !name->is_string() || folders_member == entry.end() || !folders_member->is_array()) {
    return std::nullopt;
  }
  const auto version = entry.find("version");
  std::vector<std::string> folders;
  for (const auto& folder : *folders_member) {
    if (folder.is_string() && native::is_safe_relative_path(folder.get_ref<const std::string&>())) {
      folders.push_back(folder.get<std::string>());
    }
  }
  std::string line = name->get<std::string>() + " " +
                     (version != entry.end() && version->is_string() ? version->get<std::string>() : std::string()) +
                     " in ";
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (i != 0) line += ", ";
    line += folders[i];
  }
  for (const std::string& folder : folders) {
    auto names = folder_names(game, folder);
    if (!names) continue;
    std::optional<std::string> smallest;
    for (const std::string& entry_name : *names) {
      if (starts_with_readme(entry_name) && (!smallest || entry_name < *smallest)) smallest = entry_name;
    }
    if (smallest) {
      line += " (README res://" + folder + "/" + *smallest + ")";
      break;
    }
  }
  for (const std::string& folder : folders) {
    if (!holds_plugin_cfg(game, folder)) continue;
    if (enabled.find("\"res://" + folder + "/plugin.cfg\"") == std::string_view::npos) {
      line += ", not switched on";
      break;
    }
  }
  return line;
}

struct HandBacks {
  std::mutex mutex;
  std::map<std::string, TurnHandBack, std::less<>> by_chat;
};

HandBacks& hand_backs() {
  static HandBacks map;
  return map;
}

}  // namespace

std::vector<std::string> summarize_installed_plugins(const std::filesystem::path& game_folder) {
  auto game = path_policy::open_project_root(game_folder.string());
  if (!game) return {};
  std::string enabled;
  if (auto settings = read_text(*game, "project.godot", kProjectSettingsMaxBytes)) {
    const auto values = plugins::read_project_config_map(*settings);
    if (auto found = values.find("editor_plugins/enabled"); found != values.end()) enabled = found->second;
  }
  auto record_text = read_text(*game, ".quillory/plugins.json", kPluginRecordMaxBytes);
  if (!record_text) return {};
  const auto record = nlohmann::json::parse(*record_text, nullptr, false);
  if (!record.is_object() || !record.contains("plugins") || !record["plugins"].is_array()) return {};
  std::vector<std::string> lines;
  for (const auto& entry : record["plugins"]) {
    if (auto line = describe_installed_plugin(*game, entry, enabled)) lines.push_back(std::move(*line));
  }
  return lines;
}

std::optional<std::filesystem::path> message_image_path(const std::filesystem::path& support, std::string_view digest) {
  if (digest.size() != 64) return std::nullopt;
  for (char c : digest) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return support / kMessageImageFolder / std::string(digest);
}

void keep_message_images(const std::filesystem::path& support, const std::vector<StagedAttachment>& attachments) {
  for (const StagedAttachment& attachment : attachments) {
    if (!attachment.image) continue;
    auto target = message_image_path(support, attachment.sha256);
    if (!target) continue;
    std::error_code error;
    if (std::filesystem::symlink_status(*target, error).type() != std::filesystem::file_type::not_found && !error) {
      continue;
    }
    std::filesystem::path partial = *target;
    partial += ".partial";
    error.clear();
    std::filesystem::create_directories(target->parent_path(), error);
    if (!error) {
      std::filesystem::copy_file(attachment.staged_path, partial, std::filesystem::copy_options::overwrite_existing,
                                 error);
    }
    if (!error) std::filesystem::rename(partial, *target, error);
    if (error) std::fprintf(stderr, "message_image_not_kept:%s\n", error.message().c_str());
  }
}

void remember_turn_hand_back(std::string_view chat_id, std::optional<nlohmann::json> next_steps,
                             std::optional<nlohmann::json> play_when_done) {
  HandBacks& map = hand_backs();
  std::lock_guard guard(map.mutex);
  if (!next_steps && !play_when_done) {
    if (auto found = map.by_chat.find(chat_id); found != map.by_chat.end()) map.by_chat.erase(found);
    return;
  }
  map.by_chat.insert_or_assign(std::string(chat_id), TurnHandBack{std::move(next_steps), std::move(play_when_done), false});
}

std::optional<TurnHandBack> turn_hand_back(std::string_view chat_id) {
  HandBacks& map = hand_backs();
  std::lock_guard guard(map.mutex);
  auto found = map.by_chat.find(chat_id);
  if (found == map.by_chat.end()) return std::nullopt;
  return found->second;
}

void mark_turn_hand_back_played(std::string_view chat_id) {
  HandBacks& map = hand_backs();
  std::lock_guard guard(map.mutex);
  if (auto found = map.by_chat.find(chat_id); found != map.by_chat.end()) found->second.played = true;
}

std::optional<TurnHandBack> take_turn_hand_back(std::string_view chat_id) {
  HandBacks& map = hand_backs();
  std::lock_guard guard(map.mutex);
  auto found = map.by_chat.find(chat_id);
  if (found == map.by_chat.end()) return std::nullopt;
  TurnHandBack taken = std::move(found->second);
  map.by_chat.erase(found);
  return taken;
}

void remove_set_aside_notice(const std::filesystem::path& support_root, const path_policy::FilesystemIdentity& project) {
  std::error_code ignored;
  std::filesystem::remove(assets::set_aside_notice_path(support_root, project), ignored);
}

}  // namespace quillory::director
