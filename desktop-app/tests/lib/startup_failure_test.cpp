// The start-up failure report: which dialog a failure gets, what the dialogs say, and the
// records built from a failure text.

#include <gtest/gtest.h>

#include "lib/startup_failure.h"

namespace quillory::lib {
namespace {

TEST(StartupFailureDialog, InstalledFileFailuresOfferRepairOnlyOnceAppStateExists) {
  struct Case {
    const char* failure;
    bool app_state;
    StartupFailureDialogKind kind;
  };
  const Case cases[] = {
      {"pinned_windows_installed_resource_mismatch:path=a", false, StartupFailureDialogKind::installed_files_download},
      {"pinned_windows_installed_resource_mismatch:path=a", true, StartupFailureDialogKind::installed_files_repair},
      {"installed_resource_missing", true, StartupFailureDialogKind::installed_files_repair},
      {"pinned_windows_director_resource_changed", false, StartupFailureDialogKind::installed_files_download},
      {"application_support_create_failed:Not a directory", false, StartupFailureDialogKind::generic},
      {"local_database_open_failed:locked", true, StartupFailureDialogKind::generic},
      {"xinstalled_resource_", true, StartupFailureDialogKind::generic},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.failure);
    EXPECT_EQ(startup_failure_dialog_kind(test.failure, test.app_state), test.kind);
  }
}

TEST(StartupFailureDialog, EveryDialogIsTitledAndEndsWithClose) {
  const std::string installed_first_line =
      "Quillory could not start: one of its installed files was changed or is being held by another program on "
      "this computer.\n\n";
  auto repair = startup_failure_dialog(StartupFailureDialogKind::installed_files_repair);
  EXPECT_EQ(repair.title, "Quillory could not start");
  EXPECT_TRUE(repair.message.starts_with(installed_first_line));
  EXPECT_EQ(repair.buttons, (std::vector<std::string>{"Repair", "Close"}));
  auto download = startup_failure_dialog(StartupFailureDialogKind::installed_files_download);
  EXPECT_TRUE(download.message.starts_with(installed_first_line));
  EXPECT_NE(download.message.find("quillory.com"), std::string::npos);
  EXPECT_EQ(download.buttons, (std::vector<std::string>{"Open the download page", "Close"}));
  auto generic = startup_failure_dialog(StartupFailureDialogKind::generic);
  EXPECT_TRUE(generic.message.starts_with(
      "Quillory could not start: one of its startup steps failed on this computer.\n\n"));
  EXPECT_EQ(generic.buttons, (std::vector<std::string>{"Download latest version", "Copy details", "Close"}));
}

TEST(StartupFailureRecords, DetailsNameTheVersionTheStepItsCauseAndTheDatabase) {
  EXPECT_EQ(startup_failure_details("state_database", "local_database_open_failed:busy",
                                    std::filesystem::path("/home/u/.config/com.quillory.desktop/local-state-v1.sqlite3")),
            "Quillory 3.7.8 on linux\nstartup failed: local_database_open_failed:busy\nstep: state_database\n"
            "cause: local_database_open_failed:busy\ndatabase: /home/u/.config/com.quillory.desktop/local-state-v1.sqlite3");
  EXPECT_TRUE(startup_failure_details("support_folder", "application_support_unavailable:config_home_unavailable",
                                      std::nullopt)
                  .ends_with("\ndatabase: none"));
}

TEST(StartupFailureRecords, DetailIsTheRestOfTheTextOnOneLine) {
  auto record = error_text_record("export_template_cache_unavailable:  File\n exists \t(os error 17)");
  EXPECT_EQ(record.value("detail", ""), "File exists (os error 17)");
  EXPECT_TRUE(record.contains("reason"));
  auto bare = error_text_record("startup_cleanup_thread_failed");
  EXPECT_FALSE(bare.contains("detail"));
  const std::string long_detail(500, 'a');
  EXPECT_EQ(error_text_record("code:" + long_detail).value("detail", "").size(), 240u);
}

TEST(StartupFailureRecords, InstalledResourceFailuresKeepTheirCountsAndSafeLists) {
  EXPECT_EQ(error_text_record("installed_resource_mismatch:found=3:expected=4:unexpected=none:missing=bin/a"),
            (nlohmann::json{{"reason", "installed_resource_mismatch"},
                            {"detail", "found=3 expected=4 unexpected=none missing=bin/a"}}));
}

}  // namespace
}  // namespace quillory::lib
