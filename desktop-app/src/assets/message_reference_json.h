#pragma once
// The JSON forms of one asset reference recorded with a chat message: the text form written
// straight into a JSON text (declaration order) and the value form (an object value, whose keys
// are held in ascending byte order). Neither fails; invalid UTF-8 is replaced.

#include <string>

#include <nlohmann/json.hpp>

#include "local_state/messages.h"

namespace quillory::assets {

// Appends {"referenceId":..,"sha256":..,"displayName":..,"projectPath":..,"alreadyPresent":..}.
void write_message_asset_reference_json(std::string& out, const local_state::MessageAssetReference& reference);
[[nodiscard]] nlohmann::json message_asset_reference_to_json_value(const local_state::MessageAssetReference& reference);

}  // namespace quillory::assets
