#include <gtest/gtest.h>

#include "platform/directory_listing.h"
#include "platform/fault_seam.h"
#include "platform/file_facts.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "temp_folder.h"

namespace quillory::platform {
namespace {

using testing::bytes_of;

class FaultSeamTest : public testing::TempFolder {
 protected:
  SysResult<UniqueFd> create(std::string_view name) {
    return open_beneath(root(), name, OpenOptions{.access = Access::read_write, .disposition = Disposition::create_new});
  }
};

TEST_F(FaultSeamTest, SkipTimesAndNameFilter) {
  inject_fault(FaultPoint::create, errors::access, /*times=*/2, /*skip=*/1);
  EXPECT_TRUE(create("one").has_value());
  EXPECT_EQ(create("two").error().kind(), ErrorClass::access_denied);
  EXPECT_EQ(create("two").error().kind(), ErrorClass::access_denied);
  EXPECT_TRUE(create("two").has_value());

  inject_fault(FaultPoint::create, errors::busy, 1, 0, "wanted");
  EXPECT_TRUE(create("other").has_value());
  EXPECT_EQ(create("wanted").error().kind(), ErrorClass::transient);
  EXPECT_TRUE(create("wanted").has_value());

  // A filter matches either name of a rename; a call without a name never matches one.
  inject_fault(FaultPoint::rename, errors::cross_device, 1, 0, "target");
  EXPECT_EQ(rename_beneath(root(), "one", root(), "target", false).error().kind(), ErrorClass::cross_device);
  inject_fault(FaultPoint::read_facts, errors::io, 1, 0, "one");
  EXPECT_TRUE(read_file_facts(root()).has_value());
  EXPECT_EQ(read_file_facts_beneath(root(), "one").error().code, errors::io);

  // Faults are per point: an armed open fault does not touch creates or writes.
  inject_fault(FaultPoint::open, errors::perm);
  auto file = create("three");
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(write_all(file->get(), bytes_of("abc")).has_value());
  EXPECT_EQ(open_beneath(root(), "three", OpenOptions{}).error().kind(), ErrorClass::access_denied);

  inject_fault(FaultPoint::write, errors::no_space, 1, 1);
  EXPECT_TRUE(write_all(file->get(), bytes_of("x")).has_value());
  EXPECT_EQ(write_all(file->get(), bytes_of("y")).error().kind(), ErrorClass::no_space);

  inject_fault(FaultPoint::list_directory, errors::access);
  inject_fault(FaultPoint::lock, errors::again);
  EXPECT_EQ(list_directory(root()).error().kind(), ErrorClass::access_denied);
  EXPECT_EQ(lock_exclusive_no_wait(file->get()).error().kind(), ErrorClass::transient);

  inject_fault(FaultPoint::remove, errors::busy, 5);
  clear_faults();
  EXPECT_TRUE(remove_beneath(root(), "three", false).has_value());
}

TEST_F(FaultSeamTest, FlushErrorsAreReturnedOnceAndNeverRetried) {
  auto file = create("data");
  ASSERT_TRUE(file.has_value());

  // Each call makes exactly one attempt: two armed EIOs fail two calls, not one retried call.
  inject_fault(FaultPoint::sync, errors::io, 2);
  EXPECT_EQ(sync_fd(file->get()).error().code, errors::io);
  EXPECT_EQ(sync_data_fd(file->get()).error().code, errors::io);
  EXPECT_TRUE(sync_fd(file->get()).has_value());

  inject_fault(FaultPoint::sync, errors::no_space);
  EXPECT_EQ(sync_fd(file->get()).error().kind(), ErrorClass::no_space);

  // EINTR is retried until the flush really happens.
  inject_fault(FaultPoint::sync, errors::interrupted, 3);
  EXPECT_TRUE(sync_fd(file->get()).has_value());
  EXPECT_TRUE(sync_fd(file->get()).has_value());

  // An object that cannot be flushed counts as flushed.
  inject_fault(FaultPoint::sync, errors::invalid);
  EXPECT_TRUE(sync_fd(file->get()).has_value());
  inject_fault(FaultPoint::sync, errors::read_only);
  EXPECT_TRUE(sync_data_fd(file->get()).has_value());
}

TEST_F(FaultSeamTest, ScopedFaultsClearOnExit) {
  {
    ScopedFaults scope;
    inject_fault(FaultPoint::make_directory, errors::no_space, 10);
    EXPECT_EQ(make_directory_beneath(root(), "d", 0700).error().kind(), ErrorClass::no_space);
  }
  EXPECT_TRUE(make_directory_beneath(root(), "d", 0700).has_value());
}

}  // namespace
}  // namespace quillory::platform
