// What the program leaves behind in a game's .quillory folder, as the snapshot's repairable
// flag reads it.

#include "project_stage/stage_records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "path_policy/project_root.h"
#include "support/mkdtemp_folder.h"

namespace quillory::project_stage {
namespace {

namespace fs = std::filesystem;

TEST(LeftoverAppRecords, TemporaryAndPartialFilesOrAnUnreadableManifest) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    bool leftovers;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{{"project.godot", ""}}, false},
      {{{".quillory/added.json", "{}"}}, false},
      {{{".quillory/.quillory-tmp-1234", "x"}}, true},
      {{{".quillory/assets/references/a.json.partial", "x"}}, true},
      {{{".quillory/stage-capabilities/manifest.json", R"({"projectIdentity":"p1"})"}}, false},
      {{{".quillory/stage-capabilities/manifest.json", "not json"}}, true},
      {{{"scenes/x.partial", "x"}}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const fs::path folder = test_support::make_temp_folder("quillory-leftovers-");
    for (const auto& [path, text] : cases[i].files) {
      fs::create_directories((folder / path).parent_path());
      std::ofstream(folder / path) << text;
    }
    auto root = path_policy::open_project_root(folder.string());
    ASSERT_TRUE(root) << root.error().text();
    EXPECT_EQ(has_leftover_app_records(*root), cases[i].leftovers) << "case " << i;
    test_support::remove_temp_folder(folder);
  }
}

}  // namespace
}  // namespace quillory::project_stage
