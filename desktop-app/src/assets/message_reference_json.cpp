#include "assets/message_reference_json.h"

#include "common/json.h"
#include "common/path_text.h"

namespace quillory::assets {

void write_message_asset_reference_json(std::string& out, const local_state::MessageAssetReference& reference) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["referenceId"] = reference.reference_id;
  object["sha256"] = reference.sha256;
  object["displayName"] = reference.display_name;
  object["projectPath"] = reference.project_path;
  object["alreadyPresent"] = reference.already_present;
  out.append(common::write_json_compact(object));
}

nlohmann::json message_asset_reference_to_json_value(const local_state::MessageAssetReference& reference) {
  nlohmann::json object = nlohmann::json::object();
  object["referenceId"] = common::lossy_utf8_text(reference.reference_id);
  object["sha256"] = common::lossy_utf8_text(reference.sha256);
  object["displayName"] = common::lossy_utf8_text(reference.display_name);
  object["projectPath"] = common::lossy_utf8_text(reference.project_path);
  object["alreadyPresent"] = reference.already_present;
  return object;
}

}  // namespace quillory::assets
