// Stage namespace conflicts, the reconcile lists and the project reselection rules.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files_fixture.h"
#include "path_policy/stage_reconcile.h"

namespace quillory::path_policy {
namespace {

using files_testing::FilesFolder;
using folder_testing::error_of;
namespace fs = std::filesystem;

using StageReconcile = FilesFolder;

TEST_F(StageReconcile, ConflictTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::string> chat;
    std::optional<std::string> kind;
  };
  const std::string manifest = ".quillory/stage-capabilities/manifest.json";
  const std::vector<Case> cases = {
      {"nothing, no identity", {}, std::nullopt, std::nullopt},
      {"nothing, identity", {{".quillory/music.json", "{}"}}, "qlp_a1", "stage_namespace_missing"},
      {"binding without manifest", {{".quillory/stage-capabilities/b.json", "{}"}}, std::nullopt,
       "capability_manifest_missing"},
      {"manifest without identity", {{manifest, "{}"}}, "qlp_a1", "capability_manifest_missing"},
      {"other identity", {{manifest, R"({"projectIdentity":"qlp_b2"})"}}, "qlp_a1", "stage_identity_mismatch"},
      {"same identity", {{manifest, R"({"projectIdentity":"qlp_a1"})"}}, "qlp_a1", std::nullopt},
      {"no chat identity", {{manifest, R"({"projectIdentity":"qlp_a1"})"}}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    fs::remove_all(at(".quillory"));
    for (const auto& [path, text] : c.files) write_file(path, text);
    auto conflicts = stage_namespace_conflicts(root(), c.chat, stage_services_);
    ASSERT_TRUE(conflicts) << c.name << ": " << error_of(conflicts);
    if (c.kind) {
      ASSERT_EQ(conflicts->size(), 1U) << c.name;
      EXPECT_EQ(conflicts->front().kind, *c.kind) << c.name;
    } else {
      EXPECT_TRUE(conflicts->empty()) << c.name;
    }
  }
  EXPECT_EQ(serialize_stage_conflict({"k", "p", "d"}).dump(), R"({"kind":"k","path":"p","detail":"d"})");
}

TEST_F(StageReconcile, ReportSortsTheFiles) {
  for (const char* file : {"scenes/main.tscn", "project.godot", ".godot/editor/x.cfg", "icon.svg.import",
                           "player.gd.uid", ".quillory/music.json", ".quillory/tmp/t", ".quillory/app-addons.json",
                           ".quillory/assets/sounds/a.json", ".quillory/assets/sounds/deep/b.json",
                           ".project.godot.quillory-tmp-1234"}) {
    write_file(file, "x");
  }
  auto report = scan_for_reconcile_report(project_path().string(), root().identity(), "qlp_a1", stage_services_);
  ASSERT_TRUE(report) << error_of(report);
  EXPECT_EQ(report->schema_version, "quillory.localStageReconciliation.v1");
  EXPECT_EQ(report->status, "stage_owned_conflict");
  ASSERT_EQ(report->conflicts.size(), 1U);
  EXPECT_EQ(report->conflicts[0].path, ".quillory");
  EXPECT_EQ(report->ordinary_files, (std::vector<std::string>{"project.godot", "scenes/main.tscn"}));
  EXPECT_EQ(report->stage_owned_files,
            (std::vector<std::string>{".quillory/assets/sounds/deep/b.json", ".quillory/music.json"}));
  EXPECT_EQ(report->volatile_files,
            (std::vector<std::string>{".godot/editor/x.cfg", ".quillory/app-addons.json",
                                      ".quillory/assets/sounds/a.json", ".quillory/tmp/t", "icon.svg.import",
                                      "player.gd.uid"}));
  EXPECT_EQ(report->safe_actions, std::vector<std::string>{"rescan"});
  auto clean = scan_for_reconcile_report(project_path().string(), std::nullopt, std::nullopt, stage_services_);
  ASSERT_TRUE(clean);
  EXPECT_EQ(clean->status, "clean");
}

TEST_F(StageReconcile, ReselectionTable) {
  const FilesystemIdentity recorded = root().identity();
  const std::string recorded_path = project_path().string();
  const fs::path elsewhere = base_ / "elsewhere";
  write_path(elsewhere / "project.godot", "x");

  // The recorded folder still stands.
  EXPECT_EQ(error_of(check_project_reselection(recorded_path, recorded, std::nullopt, elsewhere.string(),
                                               stage_services_)),
            "project_reselect_original_still_present");

  // Moved away: the picked folder is the recorded one.
  root_.reset();
  const fs::path moved = base_ / "moved";
  fs::rename(project_path(), moved);
  write_path(moved / "project.godot", "x");
  auto accepted = check_project_reselection(recorded_path, recorded, std::nullopt, moved.string(), stage_services_);
  ASSERT_TRUE(accepted) << error_of(accepted);
  EXPECT_EQ(accepted->stage_identity, std::nullopt);
  EXPECT_EQ(error_of(check_project_reselection(recorded_path, recorded, std::nullopt, elsewhere.string(),
                                               stage_services_)),
            "project_reselect_identity_mismatch");

  // A stage identity must be carried by the picked folder.
  EXPECT_EQ(error_of(check_project_reselection(recorded_path, recorded, "qlp_a1", moved.string(), stage_services_)),
            "project_reselect_identity_mismatch");
  write_path(moved / ".quillory/stage-capabilities/manifest.json", R"({"projectIdentity":"qlp_a1"})");
  auto with_identity = check_project_reselection(recorded_path, recorded, "qlp_a1", moved.string(), stage_services_);
  ASSERT_TRUE(with_identity) << error_of(with_identity);
  EXPECT_EQ(with_identity->stage_identity, std::optional<std::string>("qlp_a1"));

  // Restored from a backup at the recorded path: a new identity, accepted as the folder there.
  fs::copy(elsewhere, project_path(), fs::copy_options::recursive);
  EXPECT_TRUE(check_project_reselection(recorded_path, recorded, "   ", project_path().string(), stage_services_));
  fs::remove(project_path() / "project.godot");
  EXPECT_EQ(error_of(check_project_reselection(recorded_path, recorded, "   ", project_path().string(),
                                               stage_services_)),
            "project_reselect_not_a_godot_project");
}

}  // namespace
}  // namespace quillory::path_policy
