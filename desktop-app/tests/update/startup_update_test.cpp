// What the start-up reads of the update entry point: the updater's acknowledgement and the
// installer check's result summary.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>

#include "support/mkdtemp_folder.h"
#include "update/installer_check.h"
#include "update/startup_update.h"

namespace quillory::update {
namespace {

TEST(UpdateStartupAck, OptionsComeInCompletePairs) {
  EXPECT_EQ(read_update_startup_ack_from({"q"}).value(), std::nullopt);
  EXPECT_EQ(read_update_startup_ack_from({"q", "quillory://x"}).value(), std::nullopt);
  auto withheld = read_update_startup_ack_from({"q", "--quillory-update-withheld-startup-ack", "a1",
                                                "--quillory-update-withheld-startup-tree", "t1"});
  ASSERT_TRUE(withheld.has_value());
  EXPECT_EQ(*withheld, (UpdateStartupAck{false, "a1", "t1"}));
  auto wedge = read_update_startup_ack_from({"q", "--quillory-update-historical-wedge-tree", "t2",
                                             "--quillory-update-historical-wedge", "w2"});
  EXPECT_EQ(*wedge, (UpdateStartupAck{true, "w2", "t2"}));
  const std::vector<std::vector<std::string>> invalid = {
      {"q", "--quillory-update-withheld-startup-ack"},
      {"q", "--quillory-update-withheld-startup-ack", "a1"},
      {"q", "--quillory-update-withheld-startup-ack", "a", "--quillory-update-withheld-startup-ack", "b",
       "--quillory-update-withheld-startup-tree", "t"},
      {"q", "--quillory-update-withheld-startup-ack", "a", "--quillory-update-withheld-startup-tree", "t",
       "--quillory-update-historical-wedge", "w", "--quillory-update-historical-wedge-tree", "t"},
      {"q", "--quillory-update-withheld-startup-ack", "--quillory-update-withheld-startup-tree"},
  };
  for (const auto& arguments : invalid) {
    EXPECT_EQ(read_update_startup_ack_from(arguments).error().text(), "update_startup_ack_arguments_invalid");
  }
}

TEST(UpdateStatusRecord, OnlyAPlainFileIsReadNeverALinkOrAFifo) {
  namespace fs = std::filesystem;
  const fs::path folder = test_support::make_temp_folder("quillory-update-status-");
  ASSERT_FALSE(folder.empty());
  const fs::path record = folder / kUpdateStatusFileName;
  const fs::path elsewhere = folder / "elsewhere.json";
  std::ofstream(elsewhere) << R"({"schema":")" << kUpdateStatusSchema << R"("})";

  fs::create_symlink(elsewhere, record);
  EXPECT_FALSE(read_update_status_record(folder).stored) << "a link is not followed";
  fs::remove(record);

  // A FIFO with a writer that never ends: a read would never finish.
  ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
  int reader = ::open(record.c_str(), O_RDONLY | O_NONBLOCK);
  int writer = ::open(record.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  EXPECT_FALSE(read_update_status_record(folder).stored);
  ::close(writer);
  ::close(reader);
  fs::remove(record);

  fs::copy_file(elsewhere, record);
  EXPECT_TRUE(read_update_status_record(folder).stored);
  test_support::remove_temp_folder(folder);
}

TEST(InstallerCheckSummary, CondensesInventoryMismatchesAndKeepsSafeCharacters) {
  EXPECT_EQ(installer_check_summary(""), "");
  EXPECT_EQ(installer_check_summary("installer_check_tree_missing"), "installer_check_tree_missing");
  EXPECT_EQ(installer_check_summary("pinned_windows_installed_resources_directory_inventory_mismatch:missing=2:found=5:"
                                    "expected=7"),
            "dir_missing=2:unexpected=none:found=5:expected=7");
  EXPECT_EQ(installer_check_summary("pinned_windows_installed_resources_inventory_mismatch:unexpected=1"),
            "missing=none:unexpected=1:found=none:expected=none");
  EXPECT_EQ(installer_check_summary("a\\b c\xc3\xa9!"), "a/b_c__");
  EXPECT_EQ(installer_check_summary(std::string(200, 'x')).size(), 120u);
}

TEST(InstallerCheckMode, ClaimsOnlyItsTwoOptionsAsFirstArgument) {
  EXPECT_EQ(installer_check_mode_for({"q"}), std::nullopt);
  EXPECT_EQ(installer_check_mode_for({"q", "x", "--quillory-installer-check"}), std::nullopt);
  EXPECT_EQ(installer_check_mode_for({"q", "--quillory-installer-link", "relative", "/r"}), 4);
}

}  // namespace
}  // namespace quillory::update
