// The standard-error log: which identifier names its folder, and when the log is rotated.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "lib/stderr_log.h"
#include "platform/file_ops.h"
#include "platform/std_streams.h"
#include "support/mkdtemp_folder.h"

namespace quillory::lib {
namespace {

namespace fs = std::filesystem;

class StartupStderrLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logs_ = test_support::make_temp_folder("quillory-stderr-log-");
    ASSERT_FALSE(logs_.empty());
  }
  void TearDown() override { test_support::remove_temp_folder(logs_); }

  void write_log(std::uintmax_t size) {
    std::ofstream(logs_ / kStderrLogName, std::ios::binary) << std::string(size, 'x');
    std::ofstream(logs_ / kStderrOlderLogName, std::ios::binary) << "older";
  }

  fs::path logs_;
};

TEST(StartupStderrLogIdentifier, ComesFromTheBaseDocument) {
  EXPECT_EQ(configured_identifier(), "com.quillory.desktop");
}

TEST_F(StartupStderrLogTest, OnlyALogAboveOneMebibyteIsSetAside) {
  struct Case {
    std::uintmax_t size;
    bool rotated;
  };
  for (const Case test : {Case{1'048'577, true}, Case{1'048'576, false}, Case{10, false}}) {
    SCOPED_TRACE(test.size);
    write_log(test.size);
    rotate_stderr_log(logs_);
    EXPECT_EQ(fs::exists(logs_ / kStderrLogName), !test.rotated);
    EXPECT_EQ(fs::file_size(logs_ / kStderrOlderLogName), test.rotated ? test.size : 5u);
  }
}

TEST_F(StartupStderrLogTest, ALogAnotherCopyStillWritesIsNotRotated) {
  write_log(1'048'577);
  auto folder = platform::open_absolute_directory(logs_.string());
  ASSERT_TRUE(folder.has_value());
  auto writer = platform::open_log_for_append(folder->get(), kStderrLogName);
  ASSERT_TRUE(writer.has_value());
  rotate_stderr_log(logs_);
  EXPECT_EQ(fs::file_size(logs_ / kStderrLogName), 1'048'577u);
  writer->reset();
  rotate_stderr_log(logs_);
  EXPECT_FALSE(fs::exists(logs_ / kStderrLogName));
}

TEST_F(StartupStderrLogTest, NoRotationWithoutALog) {
  rotate_stderr_log(logs_);
  rotate_stderr_log(logs_ / "missing");
  EXPECT_FALSE(fs::exists(logs_ / kStderrOlderLogName));
}

}  // namespace
}  // namespace quillory::lib
