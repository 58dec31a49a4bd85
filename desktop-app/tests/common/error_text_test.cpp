#include "common/error_text.h"
#include "common/result.h"

#include <gtest/gtest.h>

namespace quillory::common {
namespace {

TEST(ErrorText, CodeIsTheTextBeforeTheFirstColon) {
  EXPECT_EQ(ErrorText("chat_not_found").code(), "chat_not_found");
  EXPECT_FALSE(ErrorText("chat_not_found").has_detail());
  ErrorText nested = ErrorText("inner_failed", "No such file (os error 2)").wrapped("outer_failed");
  EXPECT_EQ(nested.text(), "outer_failed:inner_failed:No such file (os error 2)");
  EXPECT_EQ(nested.code(), "outer_failed");
  nested.append(";temporary_cleanup_failed=x");
  EXPECT_EQ(nested.text(), "outer_failed:inner_failed:No such file (os error 2);temporary_cleanup_failed=x");
}

TEST(ErrorText, ResultCarriesEitherSide) {
  Result<int> good = 3;
  Result<int> bad = fail("x_invalid", "detail");
  EXPECT_EQ(*good, 3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "x_invalid:detail");
}

}  // namespace
}  // namespace quillory::common
