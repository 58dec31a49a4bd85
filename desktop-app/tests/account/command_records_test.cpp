// The answer of a sign-in cancel at the command boundary.

#include <gtest/gtest.h>

#include "account/command_records.h"

namespace quillory::account {
namespace {

TEST(AccountRecords, SignInCancelAnswerNamesItsDisposition) {
  EXPECT_EQ(dispatch::write_json(SignInCancelAnswer{"att_1", SignInCancelDisposition::not_found}).dump(),
            R"({"attemptId":"att_1","disposition":"notFound"})");
  EXPECT_EQ(dispatch::enum_text(SignInCancelDisposition::not_cancellable), "notCancellable");
  EXPECT_EQ(dispatch::enum_text(SignInCancelDisposition::already_settled), "alreadySettled");
}

}  // namespace
}  // namespace quillory::account
