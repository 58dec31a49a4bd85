#pragma once
// Small selections and messages that neighbouring subsystems ask of the stage host. Each reads
// only its arguments, changes nothing and cannot fail.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillory::stage_host {

// The names, in table order, whose flag is false and which begin with a switched-on prefix
// followed by "." (byte for byte). A prefix is given only when its switch is on.
[[nodiscard]] std::vector<std::string> collect_missing_components(const std::map<std::string, bool>& present,
                                                                  std::optional<std::string_view> first_prefix,
                                                                  std::optional<std::string_view> second_prefix);

// The lines of the items whose "status" is exactly "approximated" or "skipped", at most `limit`;
// items without a line do not count.
[[nodiscard]] std::vector<std::string> approximated_or_skipped_lines(const std::vector<nlohmann::json>& items,
                                                                     std::size_t limit);

// The reports whose "sessionId", trimmed of White_Space, is not empty and equals `session_id`
// (taken as given). References into `reports`.
[[nodiscard]] std::vector<std::reference_wrapper<const nlohmann::json>> playtest_reports_of_session(
    const std::vector<nlohmann::json>& reports, std::string_view session_id);

[[nodiscard]] std::string blender_import_not_found_text(std::string_view path);
[[nodiscard]] std::string blender_import_outside_project_text(std::string_view path);

}  // namespace quillory::stage_host
