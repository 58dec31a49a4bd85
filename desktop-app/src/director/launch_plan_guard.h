#pragma once
// The lost-update guard and the size-checked write of a game's LAUNCH-PLAN.md. Both are safe
// only while the caller holds the file's path lock.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "path_policy/project_root.h"

namespace quillory::director {

inline constexpr std::string_view launch_plan_file_name = "LAUNCH-PLAN.md";
inline constexpr std::size_t launch_plan_max_bytes = 65536;

// What the sender of a plan last read: the exact file text, or none when it saw no file.
struct LaunchPlanExpected {
  std::optional<std::string> text;
};

// Passes when the current file (none when missing) is still what `expected` says; no
// expectation passes any UTF-8 file. Errors: "launch_plan_not_utf8: ..." and
// "launch_plan_changed: ..." with their sentences.
[[nodiscard]] common::Result<void> check_launch_plan_expected(const std::optional<std::string>& current,
                                                              const std::optional<LaunchPlanExpected>& expected);

// Refuses a blank text or one over 65,536 bytes ("launch_plan_size_invalid"), else replaces
// LAUNCH-PLAN.md atomically and flushes the game folder ("project_rooted_sync_failed:" + text).
[[nodiscard]] common::Result<void> check_launch_plan_size(const path_policy::ProjectRoot& root, std::string_view text);

}  // namespace quillory::director
