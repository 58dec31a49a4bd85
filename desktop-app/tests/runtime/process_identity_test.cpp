#include <gtest/gtest.h>

#include "platform/local_socket.h"
#include "runtime/process_identity.h"
#include "support/child_process.h"

namespace quillory::runtime {
namespace {

TEST(ProcessIdentity, OwnProcessHasAStableStartIdentity) {
  const auto pid = static_cast<std::uint32_t>(platform::current_process_id());
  auto identity = capture_process_identity(pid);
  ASSERT_TRUE(identity) << identity.error().text();
  EXPECT_EQ(identity->process_id, pid);
  EXPECT_FALSE(identity->start_identity.empty());
  EXPECT_EQ(identity->start_identity.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(*read_process_start_identity(pid), identity->start_identity);
}

TEST(ProcessIdentity, EndedProcessCannotBeCaptured) {
  auto child = test_support::ChildProcess::spawn("/bin/true", {}, {});
  const auto pid = static_cast<std::uint32_t>(child.pid());
  ASSERT_EQ(child.wait(), 0);
  auto identity = capture_process_identity(pid);
  ASSERT_FALSE(identity);
  EXPECT_EQ(identity.error().code(), "native_process_identity_open_failed");
  EXPECT_EQ(read_process_start_identity(pid).error().code(), "native_process_start_identity_unavailable");
}

}  // namespace
}  // namespace quillory::runtime
