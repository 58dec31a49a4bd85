#include <gtest/gtest.h>

#include <filesystem>

#include "director/carrier_registry.h"
#include "director/stage_host_services.h"
#include "path_policy/project_root.h"
#include "support/mkdtemp_folder.h"

namespace quillory::director {
namespace {

TEST(DirectorStageHostServices, GiveTheTurnCarriersAndTheEngineAgent) {
  const auto services = director_stage_host_services();
  ASSERT_TRUE(services.turn_carrier);
  {
    const auto guard = register_turn_carrier({.local_model_settings = true}, "op-stage-services");
    EXPECT_EQ(services.turn_carrier("op-stage-services"), "local");
  }
  EXPECT_EQ(services.turn_carrier("op-stage-services"), std::nullopt);

  ASSERT_TRUE(services.live_engine_agent);
  const auto folder = test_support::make_temp_folder("quillory-stage-services-");
  ASSERT_FALSE(folder.empty());
  {
    auto root = path_policy::open_project_root(folder.string());
    ASSERT_TRUE(root);
    const std::filesystem::path engine = "/opt/engine/godot";
    const auto result = services.live_engine_agent({{"method", "scene.read"}}, {*root, engine, "chat-1"});
    EXPECT_EQ(result["outcome"], "refused");
  }
  test_support::remove_temp_folder(folder);

  // What the director does not keep yet stays empty, so the stage host says it is unavailable.
  EXPECT_FALSE(services.turn_cancelled);
  EXPECT_FALSE(services.admit_operation);
  EXPECT_FALSE(services.agent_burst_ended);
  EXPECT_FALSE(services.coordinator_process);
}

}  // namespace
}  // namespace quillory::director
