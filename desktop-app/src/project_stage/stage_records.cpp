#include "project_stage/stage_records.h"

#include <algorithm>
#include <array>

#include "common/json.h"
#include "path_policy/rooted_open.h"
#include "path_policy/rooted_read.h"
#include "path_policy/scan.h"

namespace quillory::project_stage {

namespace {

constexpr std::uint64_t kManifestLimit = 1048576;

constexpr std::array<std::string_view, 5> kVolatileRecords = {
    ".quillory/preview-host.gd", ".quillory/app-addons.json", ".quillory/placed-object-palette.json",
    ".quillory/placed-object-edits.json", ".quillory/placed-object-edit-session.json"};

}  // namespace

bool is_volatile_stage_file(std::string_view path) {
  if (path == ".godot" || path.starts_with(".godot/")) return true;
  if (path.ends_with(".import") || path.ends_with(".uid")) return true;
  if (path == ".quillory/tmp" || path.starts_with(".quillory/tmp/")) return true;
  if (std::find(kVolatileRecords.begin(), kVolatileRecords.end(), path) != kVolatileRecords.end()) return true;
  constexpr std::string_view sounds = ".quillory/assets/sounds/";
  if (path.starts_with(sounds) && path.ends_with(".json") && path.substr(sounds.size()).find('/') == std::string_view::npos) {
    return true;
  }
  constexpr std::string_view engine = ".quillory/quillory-engine.ps1";
  if (path == engine) return true;
  return path.size() >= 35 && path.starts_with(std::string(engine) + ".") && path.ends_with(".tmp");
}

common::Result<std::optional<std::string>> list_leftover_app_records(const path_policy::ProjectRoot& root) {
  if (auto manifest = path_policy::project_rooted_read_optional(root, kStageManifestPath, kManifestLimit);
      manifest && *manifest) {
    return std::optional<std::string>(std::string(kStageManifestPath));
  }
  auto child = path_policy::project_rooted_open_child(root, kStageCapabilitiesFolder);
  if (!child) {
    // A ".quillory" that is missing altogether holds no bindings.
    auto product = path_policy::project_rooted_open_child(root, ".quillory");
    if (product && !*product) return std::optional<std::string>();
    return std::unexpected(child.error());
  }
  if (!*child) return std::optional<std::string>();
  auto entries = path_policy::project_rooted_list_entries(**child, path_policy::ScanLimits::unlimited());
  if (!entries) return std::unexpected(entries.error());
  if (entries->empty()) return std::optional<std::string>();
  std::vector<std::string> paths;
  for (const path_policy::ListedEntry& entry : *entries) paths.push_back(entry.relative_path);
  std::sort(paths.begin(), paths.end());
  return std::optional<std::string>(std::string(kStageCapabilitiesFolder) + "/" + paths.front());
}

std::optional<std::string> read_stage_manifest_project_identity(const path_policy::ProjectRoot& root) {
  auto bytes = path_policy::project_rooted_read_optional(root, kStageManifestPath, kManifestLimit);
  if (!bytes || !*bytes) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
  auto parsed = common::parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto identity = parsed->find("projectIdentity");
  if (identity == parsed->end() || !identity->is_string()) return std::nullopt;
  return identity->get<std::string>();
}

bool has_leftover_app_records(const path_policy::ProjectRoot& root) {
  auto product = path_policy::project_rooted_open_child(root, ".quillory");
  if (!product || !*product) return false;
  auto capabilities = path_policy::project_rooted_open_child(root, kStageCapabilitiesFolder);
  if (capabilities && *capabilities) {
    auto manifest = path_policy::project_rooted_read_optional(root, kStageManifestPath, kManifestLimit);
    if (!manifest) return true;
    if (*manifest) {
      std::string_view text(reinterpret_cast<const char*>((*manifest)->data()), (*manifest)->size());
      auto parsed = common::parse_json_strict(text);
      if (!parsed || !parsed->is_object()) return true;
    }
  }
  auto entries = path_policy::project_rooted_list_entries(**product, path_policy::ScanLimits::unlimited());
  if (!entries) return false;
  return std::any_of(entries->begin(), entries->end(), [](const path_policy::ListedEntry& entry) {
    if (entry.is_directory) return false;
    std::string_view name = entry.relative_path;
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    return name.starts_with(".quillory-tmp-") || name.ends_with(".partial");
  });
}

path_policy::StageRecordServices stage_record_services() {
  path_policy::StageRecordServices services;
  services.list_leftover_app_records = list_leftover_app_records;
  services.read_stage_manifest_project_identity = read_stage_manifest_project_identity;
  services.is_volatile_stage_file = is_volatile_stage_file;
  return services;
}

}  // namespace quillory::project_stage
