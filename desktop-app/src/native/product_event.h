#pragma once
// Product events as the native features record them: through the state database's outbox.

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillory::native {

// Queues `event` with `properties` (an object) for the telemetry sender; true when stored.
bool emit_product_event(const std::filesystem::path& db_path, std::string_view event, const nlohmann::json& properties);

}  // namespace quillory::native
