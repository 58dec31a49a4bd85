#include "director/launch_plan_guard.h"

#include "common/text.h"
#include "path_policy/directory_flush.h"
#include "path_policy/replace_write.h"

namespace quillory::director {
namespace {

constexpr std::string_view not_utf8_error =
    "launch_plan_not_utf8: This game's LAUNCH-PLAN.md is not UTF-8 text, so the app leaves it as it is. Save it "
    "as UTF-8, then try again.";
constexpr std::string_view changed_error =
    "launch_plan_changed: This game's LAUNCH-PLAN.md changed since it was read. Read it again, then make the "
    "change.";

}  // namespace

common::Result<void> check_launch_plan_expected(const std::optional<std::string>& current,
                                                const std::optional<LaunchPlanExpected>& expected) {
  if (current) {
    if (!common::is_valid_utf8(*current)) return common::fail(std::string(not_utf8_error));
    if (!expected || (expected->text && *expected->text == *current)) return common::ok();
    return common::fail(std::string(changed_error));
  }
  if (!expected || !expected->text) return common::ok();
  return common::fail(std::string(changed_error));
}

common::Result<void> check_launch_plan_size(const path_policy::ProjectRoot& root, std::string_view text) {
  if (text.size() > launch_plan_max_bytes || common::trim_unicode_white_space(text).empty()) {
    return common::fail("launch_plan_size_invalid");
  }
  if (auto written = path_policy::project_rooted_write(root, launch_plan_file_name, text); !written) return written;
  return path_policy::project_rooted_sync_root(root);
}

}  // namespace quillory::director
