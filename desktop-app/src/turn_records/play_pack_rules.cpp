#include "turn_records/play_pack_rules.h"

namespace quillory::turn_records {

namespace {

// Every "/"-separated step is present and is neither "." nor "..".
bool has_only_plain_steps(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('/', start);
    const std::string_view step = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (step.empty() || step == "." || step == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool ends_with_ascii_case_insensitive(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

bool is_safe_res_path(std::string_view path) {
  constexpr std::string_view kScheme = "res://";
  if (path.size() < kScheme.size() + 1 || !path.starts_with(kScheme)) return false;
  if (path.find_first_of(std::string_view("\\\0\"'\n\r", 6)) != std::string_view::npos) return false;
  return has_only_plain_steps(path.substr(kScheme.size()));
}

bool is_allowed_play_pack_member(std::string_view member) {
  constexpr std::string_view kFolder = "play/";
  if (member.empty() || member.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) return false;
  if (member.size() < kFolder.size() + 1 || !member.starts_with(kFolder)) return false;
  if (ends_with_ascii_case_insensitive(member, ".tscn")) return false;
  return has_only_plain_steps(member);
}

std::optional<common::ErrorText> check_play_pack_main_scene(std::string_view main_scene) {
  if (is_safe_res_path(main_scene)) return std::nullopt;
  return common::ErrorText("play_pack_main_scene_missing");
}

}  // namespace quillory::turn_records
