// The release export's stop checks as the stop callback of the guarded supervised read.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "export/release_export_supervisor.h"
#include "path_policy/rooted_read.h"
#include "support/mkdtemp_folder.h"

namespace quillory::export_pipeline {
namespace {

namespace fs = std::filesystem;
using path_policy::StopCheck;

class SupervisedRead : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-export-read-");
    ASSERT_FALSE(folder_.empty());
    std::ofstream(folder_ / "build.pck", std::ios::binary) << std::string(5 * 0x20000 + 7, 'b');
    auto opened = path_policy::open_project_root(folder_.string());
    ASSERT_TRUE(opened) << opened.error().text();
    root_.emplace(std::move(*opened));
    active_.emplace(*acquire_active_release_export(supervisor_, token_));
  }
  void TearDown() override {
    root_.reset();
    test_support::remove_temp_folder(folder_);
  }

  fs::path folder_;
  std::optional<path_policy::ProjectRoot> root_;
  std::shared_ptr<ReleaseExportSupervisor> supervisor_ = new_release_export_supervisor();
  std::shared_ptr<ReleaseExportStopToken> token_ = std::make_shared<ReleaseExportStopToken>();
  std::optional<ActiveReleaseExport> active_;
};

TEST_F(SupervisedRead, ReadsWholeWhileTheExportMayGoOn) {
  int asked = 0;
  const StopCheck stop = [&] {
    ++asked;
    return check_release_export_stop(*active_);
  };
  auto bytes = path_policy::project_rooted_read_supervised(*root_, "build.pck", 1 << 20, stop);
  ASSERT_TRUE(bytes) << bytes.error().text();
  EXPECT_EQ(bytes->size(), 5u * 0x20000 + 7);
  EXPECT_EQ(asked, 1 + 7);  // before the open, and before each of the 6 chunks and the end
}

TEST_F(SupervisedRead, AStopAlreadyAskedEndsTheReadBeforeAnythingIsOpened) {
  token_->stop_requested = true;
  const StopCheck stop = [&] { return check_release_export_stop(*active_); };
  // Even a path that would be refused gives the stop's own text.
  auto bytes = path_policy::project_rooted_read_supervised(*root_, "../elsewhere", 1 << 20, stop);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().text(), "release_export_stopped");
}

TEST_F(SupervisedRead, AStopDuringTheReadEndsItAtTheNextChunkWithItsTextUnchanged) {
  int asked = 0;
  const StopCheck stop = [&] {
    if (++asked == 3) token_->stop_requested = true;
    return check_release_export_stop(*active_);
  };
  auto bytes = path_policy::project_rooted_read_supervised(*root_, "build.pck", 1 << 20, stop);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().text(), "release_export_stopped");
  EXPECT_EQ(asked, 3);

  // The probe ignores the export's own stop and ends the read only at app exit.
  const StopCheck probe = [&] { return release_export_cancel_probe(*supervisor_); };
  EXPECT_TRUE(path_policy::project_rooted_read_supervised(*root_, "build.pck", 1 << 20, probe));
  asked = 0;
  const StopCheck exiting = [&] {
    if (++asked == 2) begin_release_export_app_exit(*supervisor_);
    return release_export_cancel_probe(*supervisor_);
  };
  auto cut = path_policy::project_rooted_read_supervised(*root_, "build.pck", 1 << 20, exiting);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text(), "release_export_cancelled_for_app_exit");
}

}  // namespace
}  // namespace quillory::export_pipeline
