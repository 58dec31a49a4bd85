#include "asset_transactions/project_identity.h"

#include <string_view>

#include <nlohmann/json.hpp>

#include "path_policy/rooted_read.h"

namespace quillory::asset_transactions {

namespace {

constexpr std::string_view kDocumentPath = ".quillory/assets/project-identity.json";
constexpr std::string_view kSchema = "quillory.local-asset-project-identity.v1";
constexpr std::string_view kPrefix = "qlp_local_asset_";
constexpr std::uint64_t kDocumentMaxBytes = 1024;

bool is_local_asset_project_identity(std::string_view text) {
  if (text.size() != kPrefix.size() + 64 || !text.starts_with(kPrefix)) return false;
  for (char c : text.substr(kPrefix.size())) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

common::Result<std::string> ensure_local_asset_project_identity(const path_policy::ProjectRoot& root) {
  auto bytes = path_policy::project_rooted_read_optional(root, kDocumentPath, kDocumentMaxBytes);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return common::fail("local_asset_project_identity_not_built");
  const auto document = nlohmann::json::parse((*bytes)->begin(), (*bytes)->end(), nullptr, false);
  const bool valid = document.is_object() && document.size() == 2 && document.contains("schemaVersion") &&
                     document["schemaVersion"] == kSchema && document.contains("projectIdentity") &&
                     document["projectIdentity"].is_string() &&
                     is_local_asset_project_identity(document["projectIdentity"].get<std::string>());
  if (!valid) return common::fail("local_asset_project_identity_invalid");
  return document["projectIdentity"].get<std::string>();
}

}  // namespace quillory::asset_transactions
