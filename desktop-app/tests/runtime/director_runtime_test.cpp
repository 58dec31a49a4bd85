// The installed director runtime: proved once per install root, proved again when its files
// change, and the install root found from the program's own place.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runtime/director_runtime.h"
#include "runtime/install_folder.h"
#include "support/mkdtemp_folder.h"

namespace quillory::runtime {
namespace {

namespace fs = std::filesystem;

class DirectorRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::make_temp_folder("quillory-director-runtime-");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override { test_support::remove_temp_folder(root_); }

  void install(const std::string& node_text = "#!/bin/sh\n") {
    fs::create_directories(root_ / "node" / "bin");
    fs::create_directories(root_ / "coordinator");
    std::ofstream(root_ / kDirectorNodeRelativePath) << node_text;
    fs::permissions(root_ / kDirectorNodeRelativePath, fs::perms::owner_all);
    std::ofstream(root_ / kCoordinatorEntryRelativePath) << "// entry\n";
  }

  fs::path root_;
};

TEST_F(DirectorRuntimeTest, ProofNamesBothFilesAndIsKeptForItsRoot) {
  install();
  auto first = proved_director_runtime(root_);
  ASSERT_TRUE(first.has_value()) << first.error().text();
  EXPECT_EQ((*first)->node_path, (root_ / kDirectorNodeRelativePath).string());
  EXPECT_EQ((*first)->coordinator_path, (root_ / kCoordinatorEntryRelativePath).string());
  auto second = proved_director_runtime(root_);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->get(), second->get());
}

TEST_F(DirectorRuntimeTest, ChangedFileIsProvedAgain) {
  install();
  auto first = proved_director_runtime(root_);
  ASSERT_TRUE(first.has_value());
  fs::remove(root_ / kDirectorNodeRelativePath);
  install("#!/bin/sh\nexit 0\n");  // a new file at the same place
  ::testing::internal::CaptureStderr();
  auto again = proved_director_runtime(root_);
  const std::string written = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(first->get(), again->get());
  EXPECT_TRUE(written.starts_with("director_runtime_proved_again_after:pinned_director_node_identity_changed:"))
      << written;
}

TEST_F(DirectorRuntimeTest, MissingOrUnusableFilesAreRefusedByRole) {
  EXPECT_TRUE(proved_director_runtime(root_).error().text().starts_with("pinned_director_node_open_failed:"));
  install();
  fs::permissions(root_ / kDirectorNodeRelativePath, fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
  EXPECT_EQ(proved_director_runtime(root_).error().text(), "pinned_director_node_not_executable");
  fs::permissions(root_ / kDirectorNodeRelativePath, fs::perms::owner_all);
  fs::remove(root_ / kCoordinatorEntryRelativePath);
  EXPECT_TRUE(proved_director_runtime(root_).error().text().starts_with(
      "pinned_windows_director_coordinator_open_failed:"));
}

TEST(ProcessArgumentPath, OnlyAbsolutePathsWithoutNul) {
  EXPECT_EQ(process_argument_path("/opt/q/node"), "/opt/q/node");
  for (std::string_view bad : {std::string_view(""), std::string_view("relative/node"), std::string_view("/a\0b", 4)}) {
    EXPECT_EQ(process_argument_path(bad).error().text(), "pinned_windows_process_argument_path_invalid");
  }
}

TEST(InstallFolder, IsBeneathThePrefixOfTheProgramsFolder) {
  EXPECT_EQ(install_root_for_executable("/opt/q/bin/quillory-desktop").value(), fs::path("/opt/q/lib/Quillory/davu662"));
  EXPECT_EQ(install_root_for_executable("/bin/quillory-desktop").value(), fs::path("/lib/Quillory/davu662"));
  EXPECT_EQ(install_root_for_executable("/quillory-desktop").error().text(), "install_prefix_unavailable");
}

}  // namespace
}  // namespace quillory::runtime
