#include "git/git_block_services.h"

#include "git/managed_block.h"
#include "git/run_git.h"
#include "native/git_folder.h"
#include "native/project_additions.h"
#include "runtime/director_runtime.h"

namespace quillory::git {

path_policy::GitBlockServices git_block_services() {
  path_policy::GitBlockServices services;
  services.read_project_additions = native::read_project_additions;
  services.record_project_additions = native::record_project_additions;
  services.project_additions_inventory = native::project_additions_inventory;
  services.find_git_dir = native::find_git_dir;
  services.resolve_git_dir_path = native::resolve_git_dir_path;
  services.remove_managed_block_text = native::remove_managed_block_text;
  services.merge_managed_block = merge_managed_block;
  services.script_uses_steam = script_uses_steam;
  services.run_git = [](std::string_view folder, const std::vector<std::string>& arguments) {
    return run_git(folder, arguments);
  };
  services.refresh_project_godot_index = refresh_project_godot_index;
  services.process_argument_path = runtime::process_argument_path;
  return services;
}

}  // namespace quillory::git
