// The chat's stage identity against the folder's stage capability bindings, on real folders.

#include <optional>
#include <string>
#include <vector>

#include "project_stage/stage_records.h"
#include "turn_undo/stage_namespace.h"
#include "turn_undo_fixture.h"

namespace quillory::turn_undo {
namespace {

using testing::TurnUndoFolders;
namespace fs = std::filesystem;
using StageNamespace = TurnUndoFolders;

TEST_F(StageNamespace, ChatIdentityAgainstTheFolderBindings) {
  const std::string manifest = ".quillory/stage-capabilities/manifest.json";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::string> chat;
    std::optional<std::string> error;  // nothing: passes
  };
  const std::vector<Case> cases = {
      {"no identity, no bindings", {}, std::nullopt, std::nullopt},
      {"identity, no bindings", {{"scenes/main.tscn", "x"}}, "qlp_a1",
       "stage_reconciliation_required:stage_namespace_missing:.quillory"},
      {"other identity", {{manifest, R"({"projectIdentity":"qlp_b2"})"}}, "qlp_a1",
       "stage_reconciliation_required:stage_identity_mismatch:.quillory/stage-capabilities/manifest.json"},
      {"same identity", {{manifest, R"({"projectIdentity":"qlp_a1"})"}}, "qlp_a1", std::nullopt},
      {"bindings, chat without identity", {{manifest, R"({"projectIdentity":"qlp_a1"})"}}, std::nullopt, std::nullopt},
      {"bindings without manifest, identity", {{".quillory/stage-capabilities/b.json", "{}"}}, "qlp_a1",
       "stage_reconciliation_required:capability_manifest_missing:.quillory/stage-capabilities/manifest.json"},
      {"bindings without manifest, no identity", {{".quillory/stage-capabilities/b.json", "{}"}}, std::nullopt,
       "stage_reconciliation_required:capability_manifest_missing:.quillory/stage-capabilities/manifest.json"},
      {"manifest without identity", {{manifest, "{}"}}, std::nullopt,
       "stage_reconciliation_required:capability_manifest_missing:.quillory/stage-capabilities/manifest.json"},
  };
  const path_policy::StageRecordServices services = project_stage::stage_record_services();
  for (const Case& c : cases) {
    fs::remove_all(game() / ".quillory");
    for (const auto& [path, text] : c.files) put(path, text);
    auto checked = check_stage_namespace(root(), c.chat, services);
    if (c.error) {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error().text(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error().text();
    }
    EXPECT_EQ(stage_namespace_has_problems(root(), c.chat, services), c.error.has_value()) << c.name;
  }
}

TEST_F(StageNamespace, AListingThatFailsIsNeverAPass) {
  path_policy::StageRecordServices services = project_stage::stage_record_services();
  services.list_leftover_app_records = [](const path_policy::ProjectRoot&) -> common::Result<std::optional<std::string>> {
    return common::fail("stage_records_unreadable");
  };
  auto checked = check_stage_namespace(root(), std::nullopt, services);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text(), "stage_records_unreadable");
  EXPECT_TRUE(stage_namespace_has_problems(root(), std::nullopt, services));
}

}  // namespace
}  // namespace quillory::turn_undo
