#include "director/action_lines.h"

#include <algorithm>
#include <set>

#include "common/text.h"

namespace quillory::director {
namespace {

std::string_view code_word_or_unknown(std::string_view name) {
  if (name.empty() || name.size() > 64) return "unknown";
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || c == '.' || c == '_')) return "unknown";
  }
  return name;
}

}  // namespace

common::Result<ParsedReply> parse_coordinator_action_line(std::string_view reply) {
  ParsedReply parsed;
  std::string visible;
  bool any_visible = false;
  std::set<std::string, std::less<>> seen;
  std::size_t start = 0;
  while (start < reply.size()) {
    std::size_t end = reply.find('\n', start);
    std::string_view line = reply.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? reply.size() : end + 1;
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(kStageActionPrefix)) return common::fail("local_director_action_not_allowed");
    if (line.starts_with(kAssetActionPrefix)) {
      auto action = turn_records::read_asset_action_envelope(line.substr(kAssetActionPrefix.size()));
      if (!action) return common::fail("local_director_asset_action_invalid");
      if (!seen.insert(action->publication_id).second) return common::fail("local_director_duplicate_action");
      parsed.asset_actions.push_back(std::move(*action));
      continue;
    }
    if (any_visible) visible.push_back('\n');
    visible.append(line);
    any_visible = true;
  }
  std::string_view trimmed = common::trim_unicode_white_space(visible);
  if (trimmed.empty()) return common::fail("local_director_visible_response_missing");
  parsed.visible_text = std::string(trimmed);
  return parsed;
}

common::Result<void> check_asset_actions(const ParsedReply& reply, bool has_asset_authority) {
  for (const auto& action : reply.asset_actions) {
    if (action.type != "publish_asset") return common::fail("local_director_action_not_allowed");
  }
  if (!reply.asset_actions.empty() && !has_asset_authority) return common::fail("local_director_asset_authority_missing");
  return {};
}

std::optional<std::string> list_added_names(const std::vector<std::string>& current,
                                            const std::vector<std::string>& earlier) {
  std::set<std::string_view> earlier_names(earlier.begin(), earlier.end());
  std::set<std::string> kept;
  for (const std::string& name : current) {
    if (!earlier_names.contains(name)) kept.emplace(code_word_or_unknown(name));
  }
  if (kept.empty()) return std::nullopt;
  std::string joined;
  for (const std::string& name : kept) {
    if (!joined.empty()) joined.push_back(',');
    joined.append(name);
  }
  return joined;
}

}  // namespace quillory::director
