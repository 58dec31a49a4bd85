#include "director/turn_setup_failure.h"

#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "diagnostics/product_events.h"
#include "native/failure_reasons.h"

namespace quillory::director {

void report_turn_setup_failure(const std::filesystem::path& db_path, std::string_view part, std::string_view error) {
  std::cerr << ("director_turn_setup_failed:" + std::string(part) + "\n");
  const nlohmann::json properties = native::product_event_with_reason(error, {{"part", std::string(part)}});
  (void)diagnostics::track_product_event(db_path, "desktop.turn_setup_failed", properties);
}

}  // namespace quillory::director
