#include "path_policy/stage_reconcile.h"

#include <algorithm>

#include "common/text.h"
#include "path_policy/file_facts.h"
#include "path_policy/project_identity_file.h"
#include "path_policy/root_binding.h"
#include "path_policy/scan.h"

namespace quillory::path_policy {

namespace {

StageConflict conflict_of(std::string_view kind) {
  if (kind == "stage_namespace_missing") {
    return {"stage_namespace_missing", ".quillory",
            "This chat is bound to a Stage project identity, but the folder carries no Stage capability bindings."};
  }
  if (kind == "capability_manifest_missing") {
    return {"capability_manifest_missing", ".quillory/stage-capabilities/manifest.json",
            "Stage capability bindings remain, but their manifest is missing or names no project identity."};
  }
  return {"stage_identity_mismatch", ".quillory/stage-capabilities/manifest.json",
          "This chat is bound to a different project identity than the capability binding set."};
}

}  // namespace

nlohmann::ordered_json serialize_stage_conflict(const StageConflict& conflict) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["kind"] = conflict.kind;
  json["path"] = conflict.path;
  json["detail"] = conflict.detail;
  return json;
}

common::Result<std::vector<StageConflict>> stage_namespace_conflicts(const ProjectRoot& root,
                                                                     const std::optional<std::string>& chat_identity,
                                                                     const StageRecordServices& services) {
  auto bindings = services.list_leftover_app_records(root);
  if (!bindings) return std::unexpected(bindings.error());
  if (!*bindings) {
    if (chat_identity) return std::vector<StageConflict>{conflict_of("stage_namespace_missing")};
    return std::vector<StageConflict>();
  }
  std::optional<std::string> manifest_identity = services.read_stage_manifest_project_identity(root);
  if (!manifest_identity) return std::vector<StageConflict>{conflict_of("capability_manifest_missing")};
  if (chat_identity && *chat_identity != *manifest_identity) {
    return std::vector<StageConflict>{conflict_of("stage_identity_mismatch")};
  }
  return std::vector<StageConflict>();
}

common::Result<ReconcileReport> scan_for_reconcile_report(std::string_view project_path,
                                                          const std::optional<FilesystemIdentity>& expected_identity,
                                                          const std::optional<std::string>& chat_identity,
                                                          const StageRecordServices& services) {
  auto root = open_project_root(project_path, expected_identity);
  if (!root) return std::unexpected(root.error());
  auto listing = project_rooted_scan_with_visitor(*root, ScanLimits::unlimited(), nullptr, StopCheck());
  if (!listing) return std::unexpected(listing.error());
  ReconcileReport report;
  for (const ListedEntry& entry : listing->entries) {
    if (entry.is_directory) continue;
    std::string path = entry.relative_path;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.find(".quillory-tmp-") != std::string::npos) continue;
    if (services.is_volatile_stage_file(path)) {
      report.volatile_files.push_back(std::move(path));
    } else if (path.starts_with(".quillory/")) {
      report.stage_owned_files.push_back(std::move(path));
    } else {
      report.ordinary_files.push_back(std::move(path));
    }
  }
  std::sort(report.stage_owned_files.begin(), report.stage_owned_files.end());
  std::sort(report.volatile_files.begin(), report.volatile_files.end());
  std::sort(report.ordinary_files.begin(), report.ordinary_files.end());
  auto conflicts = stage_namespace_conflicts(*root, chat_identity, services);
  if (!conflicts) return std::unexpected(conflicts.error());
  report.conflicts = std::move(*conflicts);
  report.status = report.conflicts.empty() ? "clean" : "stage_owned_conflict";
  report.safe_actions = {"rescan"};
  return report;
}

common::Result<ProjectReselection> check_project_reselection(std::string_view recorded_path,
                                                             const FilesystemIdentity& recorded_identity,
                                                             const std::optional<std::string>& chat_identity,
                                                             std::string_view new_path,
                                                             const StageRecordServices& services) {
  {
    auto original = open_project_root(recorded_path, recorded_identity);
    if (original && verify_project_root_binding(*original)) {
      return common::fail("project_reselect_original_still_present");
    }
  }
  auto picked = open_project_root(new_path);
  if (!picked) return std::unexpected(picked.error());
  auto bound = verify_project_root_binding(*picked);
  if (!bound) return std::unexpected(bound.error());
  bool same_folder = picked->identity() == recorded_identity;
  if (!same_folder) {
    auto now_at_recorded = open_project_root(recorded_path);
    same_folder = now_at_recorded && now_at_recorded->identity() == picked->identity();
  }
  if (!same_folder) return common::fail("project_reselect_identity_mismatch");
  std::optional<std::string> stage_identity;
  if (chat_identity && !common::trim_unicode_white_space(*chat_identity).empty()) {
    std::optional<std::string> found = read_project_identity_file(*picked);
    if (!found) found = services.read_stage_manifest_project_identity(*picked);
    if (!found || *found != *chat_identity) return common::fail("project_reselect_identity_mismatch");
    stage_identity = *chat_identity;
  } else {
    auto length = project_rooted_optional_length(*picked, "project.godot");
    if (!length || !*length) return common::fail("project_reselect_not_a_godot_project");
  }
  return ProjectReselection{std::move(*picked), std::move(stage_identity)};
}

}  // namespace quillory::path_policy
