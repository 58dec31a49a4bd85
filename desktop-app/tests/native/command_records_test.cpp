// The project commands' values written at the command boundary.

#include <gtest/gtest.h>

#include "native/command_records.h"

namespace quillory::native {
namespace {

TEST(NativeRecords, CompatibilitySeverityIsWrittenAsItsName) {
  EXPECT_EQ(dispatch::enum_text(CompatibilitySeverity::inspect_only), "inspect_only");
  EXPECT_EQ(dispatch::write_json(CompatibilitySeverity::blocking).dump(), R"("blocking")");
}

}  // namespace
}  // namespace quillory::native
