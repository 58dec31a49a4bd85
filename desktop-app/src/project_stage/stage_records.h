#pragma once
// The stage's records in a game folder as other modules see them: which files are volatile,
// whether stage capability bindings remain, and the project identity their manifest names.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "path_policy/project_file_services.h"
#include "path_policy/project_root.h"

namespace quillory::project_stage {

inline constexpr std::string_view kStageCapabilitiesFolder = ".quillory/stage-capabilities";
inline constexpr std::string_view kStageManifestPath = ".quillory/stage-capabilities/manifest.json";

// True for engine caches, import and uid side files, the stage's temporary folder and the
// session files the stage rewrites on its own.
[[nodiscard]] bool is_volatile_stage_file(std::string_view relative_path);

// The path of a stage capability binding in the folder: the manifest when it reads, else the
// first entry (in byte order) below ".quillory/stage-capabilities"; none when there is none.
[[nodiscard]] common::Result<std::optional<std::string>> list_leftover_app_records(
    const path_policy::ProjectRoot& root);

// The manifest's "projectIdentity" text when the manifest exists and is a JSON object naming one.
[[nodiscard]] std::optional<std::string> read_stage_manifest_project_identity(const path_policy::ProjectRoot& root);

// True when the project's .quillory folder holds leftovers of the program's own writes
// (".quillory-tmp-*" or "*.partial" files anywhere beneath it) or a stage capability manifest
// that is there but cannot be read as a JSON object. A folder that cannot be looked into
// counts as clean.
[[nodiscard]] bool has_leftover_app_records(const path_policy::ProjectRoot& root);

// The three calls above for path_policy's checks.
[[nodiscard]] path_policy::StageRecordServices stage_record_services();

}  // namespace quillory::project_stage
