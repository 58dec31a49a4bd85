#include "director/blender_output.h"

#include <string>

#include "path_policy/create_directory.h"
#include "path_policy/file_facts.h"
#include "path_policy/replace_write.h"

namespace quillory::director {
namespace {

common::ErrorText folder_failed(const std::string& folder, const common::ErrorText& cause) {
  return common::ErrorText("blender_folder_failed: The app could not make res://" + folder +
                           "/ for the asset's Blender scene (" + cause.text() + "). Nothing was run.");
}

}  // namespace

common::Result<void> prepare_blender_output_folder(const path_policy::ProjectRoot& root, std::string_view asset_name) {
  const std::string folder = "assets/Models/" + std::string(asset_name) + "/source";
  if (auto made = path_policy::project_rooted_create_dir_all(root, folder); !made) {
    return std::unexpected(folder_failed(folder, made.error()));
  }
  const std::string marker = folder + "/.gdignore";
  auto length = path_policy::project_rooted_optional_length(root, marker);
  if (!length) return std::unexpected(folder_failed(folder, length.error()));
  if (*length) return common::ok();
  if (auto written = path_policy::project_rooted_write(root, marker, std::string_view()); !written) {
    return std::unexpected(folder_failed(folder, written.error()));
  }
  return common::ok();
}

}  // namespace quillory::director
