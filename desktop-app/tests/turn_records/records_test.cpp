#include <gtest/gtest.h>

#include "turn_records/envelopes.h"

namespace quillory::turn_records {
namespace {

TEST(CoordinatorRecords, ReadsADelta) {
  auto delta = read_coordinator_delta_envelope(R"({"v":1,"t":"delta","chatId":"c","operationId":"o","seq":1,"text":"hi"})");
  ASSERT_TRUE(delta) << delta.error().message;
  EXPECT_EQ(delta->text, "hi");
}

}  // namespace
}  // namespace quillory::turn_records
