#include "stage_host/neighbour_selections.h"

#include "common/text.h"
#include "native/port_report_items.h"

namespace quillory::stage_host {

namespace {

bool under_prefix(std::string_view name, std::optional<std::string_view> prefix) {
  return prefix && name.size() > prefix->size() && name.starts_with(*prefix) && name[prefix->size()] == '.';
}

const std::string* string_member(const nlohmann::json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(name);
  return found != value.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::vector<std::string> collect_missing_components(const std::map<std::string, bool>& present,
                                                    std::optional<std::string_view> first_prefix,
                                                    std::optional<std::string_view> second_prefix) {
  std::vector<std::string> missing;
  for (const auto& [name, is_present] : present) {
    if (is_present) continue;
    if (under_prefix(name, first_prefix) || under_prefix(name, second_prefix)) missing.push_back(name);
  }
  return missing;
}

std::vector<std::string> approximated_or_skipped_lines(const std::vector<nlohmann::json>& items, std::size_t limit) {
  std::vector<std::string> lines;
  if (limit == 0) return lines;
  for (const auto& item : items) {
    const std::string* status = string_member(item, "status");
    if (status == nullptr || (*status != "approximated" && *status != "skipped")) continue;
    auto line = native::port_item_line(item);
    if (!line) continue;
    lines.push_back(std::move(*line));
    if (lines.size() == limit) break;
  }
  return lines;
}

std::vector<std::reference_wrapper<const nlohmann::json>> playtest_reports_of_session(
    const std::vector<nlohmann::json>& reports, std::string_view session_id) {
  std::vector<std::reference_wrapper<const nlohmann::json>> matching;
  for (const auto& report : reports) {
    const std::string* id = string_member(report, "sessionId");
    if (id == nullptr) continue;
    const std::string_view trimmed = common::trim_unicode_white_space(*id);
    if (!trimmed.empty() && trimmed == session_id) matching.emplace_back(report);
  }
  return matching;
}

std::string blender_import_not_found_text(std::string_view path) {
  return "blender_import_not_found: " + std::string(path) + " is not a file in this game.";
}

std::string blender_import_outside_project_text(std::string_view path) {
  return "blender_import_outside_project: " + std::string(path) +
         " is outside this game's folder. Blender imports only files inside the game, so the game keeps every "
         "file its models are made from: copy the file into the game (for example under res://assets/) and "
         "import it from there.";
}

}  // namespace quillory::stage_host
