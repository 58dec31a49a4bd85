#pragma once
// The report of a turn's set-up step that failed while the turn goes on without it: a line on
// standard error naming the step, and a product event with the step and a sanitised reason (the
// failure text itself may hold paths, so it is neither logged nor sent whole).

#include <filesystem>
#include <string_view>

namespace quillory::director {

// "director_turn_setup_failed:<part>" on standard error and the product event
// "desktop.turn_setup_failed" {"part", "reason"}. Never fails.
void report_turn_setup_failure(const std::filesystem::path& db_path, std::string_view part, std::string_view error);

}  // namespace quillory::director
