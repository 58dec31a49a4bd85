#pragma once
// Comparing what a game folder holds with what a chat expects of it: whether its stage
// capability bindings still belong to the chat, which files are stage records, volatile engine
// files or the user's own, and whether a folder the user picked may replace a chat's moved
// folder. Nothing here writes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "path_policy/identity.h"
#include "path_policy/project_file_services.h"
#include "path_policy/project_root.h"

namespace quillory::path_policy {

struct StageConflict {
  std::string kind;
  std::string path;
  std::string detail;
  friend bool operator==(const StageConflict&, const StageConflict&) = default;
};

// {"kind", "path", "detail"} in this order.
[[nodiscard]] nlohmann::ordered_json serialize_stage_conflict(const StageConflict& conflict);

inline constexpr std::string_view kReconcileSchemaVersion = "quillory.localStageReconciliation.v1";

struct ReconcileReport {
  std::string schema_version{kReconcileSchemaVersion};
  std::string status;  // "stage_owned_conflict" or "clean"
  std::vector<StageConflict> conflicts;
  std::vector<std::string> stage_owned_files;
  std::vector<std::string> volatile_files;
  std::vector<std::string> ordinary_files;
  std::vector<std::string> safe_actions;
};

// No conflict, or the one conflict of the folder's bindings with the chat's stage identity.
[[nodiscard]] common::Result<std::vector<StageConflict>> stage_namespace_conflicts(
    const ProjectRoot& root, const std::optional<std::string>& chat_identity, const StageRecordServices& services);

// Opens the folder (with its expected identity), sorts every file into the three lists and adds
// the namespace conflicts.
[[nodiscard]] common::Result<ReconcileReport> scan_for_reconcile_report(
    std::string_view project_path, const std::optional<FilesystemIdentity>& expected_identity,
    const std::optional<std::string>& chat_identity, const StageRecordServices& services);

struct ProjectReselection {
  ProjectRoot root;
  std::optional<std::string> stage_identity;
};

// Whether `new_path` may replace a chat's recorded folder. Errors:
// "project_reselect_original_still_present", "project_reselect_identity_mismatch",
// "project_reselect_not_a_godot_project", and the opening and binding checks' texts.
[[nodiscard]] common::Result<ProjectReselection> check_project_reselection(
    std::string_view recorded_path, const FilesystemIdentity& recorded_identity,
    const std::optional<std::string>& chat_identity, std::string_view new_path, const StageRecordServices& services);

}  // namespace quillory::path_policy
