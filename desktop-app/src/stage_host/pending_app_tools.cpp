#include "stage_host/pending_app_tools.h"

#include <iostream>
#include <mutex>
#include <set>
#include <string>

#include "stage_host/app_tool_dispatcher.h"

namespace quillory::stage_host {

namespace {

// One line per name and process: the calls come often, the fact does not change.
void note_not_built(std::string_view marker) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> noted;
  std::lock_guard lock(mutex);
  if (noted.insert(std::string(marker)).second) std::cerr << marker << '\n';
}

nlohmann::json not_built_refusal(std::string_view tool_name, std::string_view marker) {
  note_not_built(marker);
  return app_tool_result(tool_name, "refused", marker);
}

}  // namespace

nlohmann::json record_agent_step(const turn_records::StageHostRequest& request, std::string_view,
                                 ExternalStageSession*) {
  return not_built_refusal(request.tool_name, "record_agent_step_not_built");
}

nlohmann::json serve_external_asset_tool(const turn_records::StageHostRequest& request,
                                         const path_policy::ProjectRoot&, const std::filesystem::path&,
                                         const std::filesystem::path&, const std::filesystem::path&,
                                         std::string_view, const std::optional<std::string>&, const StageHostTurn*,
                                         ExternalStageSession*) {
  return not_built_refusal(request.tool_name, "serve_external_asset_tool_not_built");
}

}  // namespace quillory::stage_host
