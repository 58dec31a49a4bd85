#pragma once
// The coordinator's visible answer split into the text the user sees and its asset action
// lines, and the list of names a turn added, for reporting new project findings.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "turn_records/asset_records.h"

namespace quillory::director {

inline constexpr std::string_view kAssetActionPrefix = "QUILLORY_ASSET_ACTION:";
inline constexpr std::string_view kStageActionPrefix = "QUILLORY_STAGE_ACTION:";

struct ParsedReply {
  std::string visible_text;  // never empty
  std::vector<turn_records::AssetActionEnvelope> asset_actions;
};

// Lines end at a line feed (a carriage return just before it goes with it). The first failing
// line decides: "local_director_action_not_allowed", "local_director_asset_action_invalid",
// "local_director_duplicate_action"; nothing visible left: "local_director_visible_response_missing".
[[nodiscard]] common::Result<ParsedReply> parse_coordinator_action_line(std::string_view reply);

// After a successful parse: "local_director_action_not_allowed" when an action is not
// "publish_asset", then "local_director_asset_authority_missing" when there are actions and
// the turn holds no asset authority.
[[nodiscard]] common::Result<void> check_asset_actions(const ParsedReply& reply, bool has_asset_authority);

// The current names absent from the earlier ones, each kept when it is 1 to 64 bytes of a-z,
// '.' and '_' and "unknown" otherwise, sorted, without repeats, joined with ','; none when no
// name is new.
[[nodiscard]] std::optional<std::string> list_added_names(const std::vector<std::string>& current,
                                                          const std::vector<std::string>& earlier);

}  // namespace quillory::director
