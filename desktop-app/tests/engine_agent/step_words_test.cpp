// The engine agent's step words: the code word shape and the item of a failed step.

#include "engine_agent/step_words.h"

#include <gtest/gtest.h>

#include <string>

namespace quillory::engine_agent {
namespace {

TEST(StepWords, CodeWordsKeepTheirShapeOrBecomeUnknown) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"stage.metadata_absent", "stage.metadata_absent"},
      {std::string(64, 'a'), std::string(64, 'a')},
      {std::string(65, 'a'), "unknown"},
      {"", "unknown"},
      {"Stage", "unknown"},
      {"code9", "unknown"},
      {"a-b", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(code_word_or_unknown(c.text), c.expected) << c.text;
}

TEST(StepWords, FailedStepItemsSayTheyAreNotBuilt) {
  turn_records::CoordinatorToolCall step;
  step.tool = "run_headless";
  step.status = turn_records::ToolCallStatus::failed;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(failed_step_item(step));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "failed_step_item_not_built\n");
}

}  // namespace
}  // namespace quillory::engine_agent
