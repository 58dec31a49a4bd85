#include "common/thread.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/thread_name.h"

namespace quillory::common {
namespace {

TEST(SpawnNamed, OsSeesTheCutNameAndLogsKeepTheWholeOne) {
  std::string os_name;
  std::string full_name;
  auto thread = spawn_named("quillory-director-turn", [&] {
    os_name = platform::current_thread_name();
    full_name = current_thread_full_name();
  });
  ASSERT_TRUE(thread.has_value()) << thread.error().text();
  thread->join();
  EXPECT_EQ(os_name, "quillory-direct");
  EXPECT_EQ(full_name, "quillory-director-turn");
  EXPECT_EQ(current_thread_full_name(), "");
}

TEST(SpawnNamed, ExceptionsStopAtTheThreadsEdge) {
  testing::internal::CaptureStderr();
  auto first = spawn_named("quillory-test-a", [] { throw std::runtime_error("boom: detail"); });
  ASSERT_TRUE(first.has_value());
  first->join();
  auto second = spawn_named("quillory-test-b", [] { throw 42; });
  ASSERT_TRUE(second.has_value());
  second->join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "thread_panicked:quillory-test-a:boom: detail\n"
            "thread_panicked:quillory-test-b:unknown exception\n");
}

TEST(ThreadName, CutKeepsUtf8SequencesWhole) {
  const struct {
    std::string name;
    std::string cut;
  } cases[] = {
      {"quillory-x", "quillory-x"},
      {"quillory-123456", "quillory-123456"},   // exactly 15 bytes
      {"quillory-1234567", "quillory-123456"},
      {"quillory-12345\xC3\xA9", "quillory-12345"},          // 2-byte é would end at byte 16
      {"quillory-1234\xC3\xA9x", "quillory-1234\xC3\xA9"},   // é ends exactly at 15
      {"quillory-123\xF0\x9F\x98\x80", "quillory-123"},      // 4-byte emoji across the cut
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::cut_thread_name(c.name), c.cut) << c.name;
  }
}

}  // namespace
}  // namespace quillory::common
