#pragma once
// The app's own writes of a game's top-level brief and launch plan, each made while the
// creator holds the file's path lock, so that no agent changes the file at the same moment.
// Both release their claim before they return, whatever happened.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "director/launch_plan_guard.h"
#include "path_policy/project_root.h"

namespace quillory::director {

inline constexpr std::string_view game_brief_file_name = "GAME-BRIEF.md";

// How long a creator write waits for a file that another holder keeps.
inline constexpr std::chrono::seconds creator_claim_deadline{45};

// A new text for LAUNCH-PLAN.md and, optionally, what the sender last read of it.
struct LaunchPlanWrite {
  std::optional<LaunchPlanExpected> expected;
  std::string text;
};

// Writes GAME-BRIEF.md under the claim "creator-" + chat id on `lock_path` ("res://GAME-BRIEF.md").
// Errors: the claim's refusal ("file_held_by_another_agent: ..."; nothing written), the
// replace-write's text, "project_rooted_sync_failed:" + text (the new file is in place).
[[nodiscard]] common::Result<void> write_game_brief(const path_policy::ProjectRoot& root, std::string_view chat_id,
                                                    std::string_view lock_path, std::string_view brief);

// Rewrites LAUNCH-PLAN.md under a claim of its own ("creator-folder-" + n) on `lock_path`, only
// when the file still holds what the request expects. Errors: the claim's refusal, the read's
// text, "launch_plan_not_utf8: ...", "launch_plan_changed: ...", "launch_plan_size_invalid",
// the replace-write's text, "project_rooted_sync_failed:" + text.
[[nodiscard]] common::Result<void> write_launch_plan_file(const path_policy::ProjectRoot& root,
                                                          std::string_view lock_path, const LaunchPlanWrite& request);

}  // namespace quillory::director
