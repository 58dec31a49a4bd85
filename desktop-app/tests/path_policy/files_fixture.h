#pragma once
// A project folder inside a scratch git repository, with the real services of the modules
// above path_policy, for the project file managers (managed blocks, clean filter, add-on
// removal, reconcile, asset references).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "assets/reference_checks.h"
#include "git/git_block_services.h"
#include "git/run_git.h"
#include "project_folder_fixture.h"
#include "project_stage/stage_records.h"

namespace quillory::path_policy::files_testing {

namespace fs = std::filesystem;
using folder_testing::error_of;

class FilesFolder : public folder_testing::ProjectFolder {
 protected:
  FilesFolder() : ProjectFolder("quillory-files-", true) {}

  // Runs git in `folder`; fails the test when git fails.
  static std::string git_in(const fs::path& folder, const std::vector<std::string>& arguments) {
    auto ran = git::run_git(folder.string(), arguments);
    EXPECT_TRUE(ran) << error_of(ran);
    return ran ? *ran : std::string();
  }
  static void init_repository(const fs::path& folder) {
    fs::create_directories(folder);
    git_in(folder, {"init", "-q"});
  }

  GitBlockServices git_services_ = git::git_block_services();
  StageRecordServices stage_services_ = project_stage::stage_record_services();
  AssetReferenceServices asset_services_ = assets::asset_reference_services();
};

}  // namespace quillory::path_policy::files_testing
