#pragma once
// The calls the project file managers of this module make into the modules above it: the
// project additions record and git folder lookup (native), git itself (git), the stage records
// (project_stage) and the asset reference checks (assets). Each owner fills its part; a caller
// hands the filled struct in, and tests hand in the real owners or fakes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "path_policy/project_root.h"

namespace quillory::path_policy {

struct GitBlockServices {
  // The additions record ".quillory/added.json", or none (missing, unreadable, another schema).
  std::function<std::optional<nlohmann::json>(const ProjectRoot&)> read_project_additions;
  // Rewrites the record with these three lists, keeping its other members.
  std::function<common::Result<void>(const ProjectRoot&, const nlohmann::json& paths,
                                     const nlohmann::json& settings, const nlohmann::json& blocks)>
      record_project_additions;
  // Records a setting of ".git/config" (section, key, earlier value) unless it is recorded.
  std::function<common::Result<void>(const ProjectRoot&, std::string_view section, std::string_view key,
                                     const std::optional<std::string>& before)>
      project_additions_inventory;
  // The repository's (common) git folder above a folder, or none.
  std::function<std::optional<std::string>(std::string_view folder)> find_git_dir;
  // The real place of a ".git/..." name inside the git folder, or none.
  std::function<std::optional<std::string>(std::string_view project_path, std::string_view name)>
      resolve_git_dir_path;
  // The text without its managed block, or none when it holds no block.
  std::function<std::optional<std::string>(std::string_view text, std::string_view begin, std::string_view end)>
      remove_managed_block_text;
  // The text with the block merged in.
  std::function<std::string(std::string_view text, const std::vector<std::string>& lines)> merge_managed_block;
  std::function<bool(std::string_view script)> script_uses_steam;
  // Runs git in a folder; its standard output, or an error text.
  std::function<common::Result<std::string>(std::string_view folder, const std::vector<std::string>& arguments)>
      run_git;
  std::function<common::Result<void>(std::string_view project_path)> refresh_project_godot_index;
  // The form of a path for a child's command line.
  std::function<common::Result<std::string>(std::string_view path)> process_argument_path;
};

struct StageRecordServices {
  // The path of a stage capability binding in the project's ".quillory", or none.
  std::function<common::Result<std::optional<std::string>>(const ProjectRoot&)> list_leftover_app_records;
  std::function<std::optional<std::string>(const ProjectRoot&)> read_stage_manifest_project_identity;
  std::function<bool(std::string_view relative_path)> is_volatile_stage_file;
};

// A file's SHA-256 (64 lowercase hex digits) and the number of bytes hashed.
struct ReferenceFileDigest {
  std::string sha256;
  std::uint64_t bytes = 0;
};

struct AssetReferenceServices {
  std::function<common::Result<void>(std::string_view project_path)> check_reference_project_path;
  // Hashes the open file from its start; errors are `label` + "_read_failed:" + detail.
  std::function<common::Result<ReferenceFileDigest>(int handle, std::string_view label)> hash_reference_file;
};

}  // namespace quillory::path_policy
