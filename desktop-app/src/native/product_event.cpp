#include "native/product_event.h"

#include "diagnostics/product_events.h"

namespace quillory::native {

bool emit_product_event(const std::filesystem::path& db_path, std::string_view event, const nlohmann::json& properties) {
  return diagnostics::track_product_event(db_path, event, properties);
}

}  // namespace quillory::native
