#pragma once
// Small services around a director turn: the game's plug-in lines for the coordinator's
// request, the content-addressed store of pictures attached to chat messages, the per-chat
// hand-back of the last finished turn, and the removal of a project's set-aside notice.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "path_policy/identity.h"

namespace quillory::director {

// One line per plug-in of the game's ".quillory/plugins.json": name + " " + version + " in " +
// its folders joined with ", ", then " (README res://<folder>/<name>)" for the first folder
// holding a readme, and ", not switched on" when a folder with "plugin.cfg" is not listed in
// project.godot's editor_plugins/enabled. The record may come with a downloaded game: only
// folders that are safe relative paths are listed, and everything is read beneath the game
// folder itself. Never fails; nothing readable gives no lines.
[[nodiscard]] std::vector<std::string> summarize_installed_plugins(const std::filesystem::path& game_folder);

inline constexpr std::string_view kMessageImageFolder = "message-images-v1";

// support + "message-images-v1" + digest for a digest of exactly 64 lowercase hex digits.
[[nodiscard]] std::optional<std::filesystem::path> message_image_path(const std::filesystem::path& support,
                                                                      std::string_view digest);

struct StagedAttachment {
  std::filesystem::path staged_path;
  bool image = false;  // else text
  std::string sha256;
};

// Copies each image attachment not stored yet to its digest's file (through "<digest>.partial",
// renamed); a failure is one stderr line "message_image_not_kept:" + the error, and the next
// attachment is tried.
void keep_message_images(const std::filesystem::path& support, const std::vector<StagedAttachment>& attachments);

// The hand-back of a chat's last finished turn; `played` is set once a play started for it.
struct TurnHandBack {
  std::optional<nlohmann::json> next_steps;
  std::optional<nlohmann::json> play_when_done;
  bool played = false;
};

// Stores the chat's hand-back (played false), or removes it when both values are absent.
void remember_turn_hand_back(std::string_view chat_id, std::optional<nlohmann::json> next_steps,
                             std::optional<nlohmann::json> play_when_done);
// The chat's hand-back, if any.
[[nodiscard]] std::optional<TurnHandBack> turn_hand_back(std::string_view chat_id);
// Marks the chat's hand-back played (a play started for that chat); none: nothing happens.
void mark_turn_hand_back_played(std::string_view chat_id);
// Takes the chat's hand-back out of the map.
std::optional<TurnHandBack> take_turn_hand_back(std::string_view chat_id);

// Removes the project's set-aside notice beneath `support_root`; every failure is ignored.
void remove_set_aside_notice(const std::filesystem::path& support_root, const path_policy::FilesystemIdentity& project);

}  // namespace quillory::director
