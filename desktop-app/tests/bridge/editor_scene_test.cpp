#include <gtest/gtest.h>

#include "bridge/editor_scene.h"

namespace quillory::bridge {
namespace {

TEST(CurrentEditorScene, NoEditorAnswersWithoutABridgeServer) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(current_editor_scene("/games/one"), std::nullopt);
  EXPECT_EQ(current_editor_scene("/games/two"), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "current_editor_scene_not_built\n");
}

}  // namespace
}  // namespace quillory::bridge
