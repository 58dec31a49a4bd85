#include "blender_agent/run_phase.h"

#include "common/path_text.h"

namespace quillory::blender_agent {

std::string run_phase_for_project(const nlohmann::json& status, std::string_view project_folder) {
  if (!status.is_object()) return "stopped";
  const auto phase = status.find("phase");
  if (phase == status.end() || !phase->is_string()) return "stopped";
  const auto& text = phase->get_ref<const std::string&>();
  if (text != "starting" && text != "running") return "stopped";
  const auto root = status.find("projectRoot");
  if (root == status.end() || !root->is_string()) return "stopped";
  return common::same_path_components(root->get_ref<const std::string&>(), project_folder) ? text : "stopped";
}

}  // namespace quillory::blender_agent
