// Path opens and metadata reads that wait out a briefly held file on the program's clock.

#include "path_policy/retried_open.h"

#include "bind_fixture.h"
#include "platform/file_facts.h"

namespace quillory::path_policy {
namespace {

using namespace bind_testing;
using namespace std::chrono_literals;
using Sleeps = std::vector<std::chrono::milliseconds>;

class RetriedOpen : public BindFolder {};

TEST_F(RetriedOpen, ABusyFileIsWaitedForOnTheDoublingSchedule) {
  write_file("tool.bin", "x");
  const std::string path = at("tool.bin").string();

  platform::inject_fault(platform::FaultPoint::open, platform::errors::busy, 3);
  auto opened = open_path_with_retry(path, 2s, /*metadata_only=*/false);
  ASSERT_TRUE(opened);
  EXPECT_EQ(clock_.sleeps(), (Sleeps{20ms, 40ms, 80ms}));

  // Held for longer than the deadline: the last refusal, after exactly the deadline.
  platform::inject_fault(platform::FaultPoint::open, platform::errors::access, 1000);
  const auto before = clock_.total_slept();
  auto refused = open_path_with_retry(path, 2s, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, platform::errors::access);
  EXPECT_EQ(clock_.total_slept() - before, 2s);
  const Sleeps sleeps = clock_.sleeps();
  EXPECT_EQ(Sleeps(sleeps.begin() + 3, sleeps.begin() + 11),
            (Sleeps{20ms, 40ms, 80ms, 160ms, 320ms, 500ms, 500ms, 380ms}));
}

TEST_F(RetriedOpen, OtherFailuresAndAZeroDeadlineTryOnce) {
  auto missing = open_path_with_retry(at("missing").string(), 2s, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), platform::ErrorClass::not_found);

  write_file("tool.bin", "x");
  platform::inject_fault(platform::FaultPoint::open, platform::errors::busy, 5);
  EXPECT_FALSE(open_path_with_retry(at("tool.bin").string(), 0s, true));
  EXPECT_TRUE(clock_.sleeps().empty());
}

TEST_F(RetriedOpen, ALinkInTheLastPlaceIsOpenedAndMeasuredAsItself) {
  write_file("target.bin", "0123456789");
  fs::create_symlink("target.bin", at("link"));
  for (bool metadata_only : {false, true}) {
    auto opened = open_path_with_retry(at("link").string(), 1s, metadata_only);
    ASSERT_TRUE(opened) << metadata_only;
    auto facts = platform::read_file_facts(opened->get());
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->type, platform::FileType::symlink) << metadata_only;
  }
  auto facts = metadata_with_retry(at("link").string());
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->type, platform::FileType::symlink);
  auto target = metadata_with_retry(at("target.bin").string());
  ASSERT_TRUE(target);
  EXPECT_EQ(target->size, 10u);
}

TEST_F(RetriedOpen, MetadataWaitsAtMostTenSeconds) {
  write_file("data", "x");
  platform::inject_fault(platform::FaultPoint::read_facts, platform::errors::access, 2);
  EXPECT_TRUE(metadata_with_retry(at("data").string()));
  EXPECT_EQ(clock_.sleeps(), (Sleeps{20ms, 40ms}));

  platform::inject_fault(platform::FaultPoint::read_facts, platform::errors::busy, 10000);
  const auto before = clock_.total_slept();
  EXPECT_FALSE(metadata_with_retry(at("data").string()));
  EXPECT_EQ(clock_.total_slept() - before, 10s);

  platform::clear_faults();
  EXPECT_EQ(metadata_with_retry(at("gone").string()).error().kind(), platform::ErrorClass::not_found);
}

}  // namespace
}  // namespace quillory::path_policy
