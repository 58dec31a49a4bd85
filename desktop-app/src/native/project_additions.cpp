#include "native/project_additions.h"

#include "common/json.h"
#include "path_policy/replace_write.h"
#include "path_policy/rooted_read.h"

namespace quillory::native {

namespace {

// The record is small; anything larger is not one the program wrote.
constexpr std::uint64_t kRecordLimit = 16U * 1024U * 1024U;

std::optional<nlohmann::ordered_json> read_ordered(const path_policy::ProjectRoot& root) {
  auto bytes = path_policy::project_rooted_read_optional(root, kProjectAdditionsPath, kRecordLimit);
  if (!bytes || !*bytes) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
  auto parsed = common::parse_json_strict_ordered(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto schema = parsed->find("schemaVersion");
  if (schema == parsed->end() || !schema->is_string() || schema->get<std::string>() != kProjectAdditionsSchema) {
    return std::nullopt;
  }
  return std::move(*parsed);
}

nlohmann::json list_member(const nlohmann::json& record, const char* name) {
  auto found = record.find(name);
  if (found == record.end() || !found->is_array()) return nlohmann::json::array();
  return *found;
}

}  // namespace

std::optional<nlohmann::json> read_project_additions(const path_policy::ProjectRoot& root) {
  auto record = read_ordered(root);
  if (!record) return std::nullopt;
  return nlohmann::json(*record);
}

common::Result<void> record_project_additions(const path_policy::ProjectRoot& root, const nlohmann::json& paths,
                                              const nlohmann::json& settings, const nlohmann::json& blocks) {
  nlohmann::ordered_json record = read_ordered(root).value_or(nlohmann::ordered_json::object());
  record["schemaVersion"] = kProjectAdditionsSchema;
  record["paths"] = nlohmann::ordered_json(paths);
  record["settings"] = nlohmann::ordered_json(settings);
  record["blocks"] = nlohmann::ordered_json(blocks);
  std::string text;
  try {
    text = record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& error) {
    return common::fail("project_additions_serialize_failed", error.what());
  }
  text.push_back('\n');
  return path_policy::project_rooted_write(root, kProjectAdditionsPath, std::string_view(text));
}

common::Result<void> project_additions_inventory(const path_policy::ProjectRoot& root, std::string_view section,
                                                 std::string_view key, const std::optional<std::string>& before) {
  std::optional<nlohmann::json> record = read_project_additions(root);
  if (!record) return common::ok();
  nlohmann::json settings = list_member(*record, "settings");
  for (const nlohmann::json& entry : settings) {
    if (!entry.is_object()) continue;
    if (entry.value("file", nlohmann::json()) == ".git/config" && entry.value("section", nlohmann::json()) == section &&
        entry.value("key", nlohmann::json()) == key) {
      return common::ok();
    }
  }
  nlohmann::json added = nlohmann::json::object();
  added["file"] = ".git/config";
  added["section"] = std::string(section);
  added["key"] = std::string(key);
  added["before"] = before ? nlohmann::json(*before) : nlohmann::json(nullptr);
  settings.push_back(std::move(added));
  return record_project_additions(root, list_member(*record, "paths"), settings, list_member(*record, "blocks"));
}

bool has_project_additions_record(const path_policy::ProjectRoot& root) {
  return read_project_additions(root).has_value();
}

}  // namespace quillory::native
