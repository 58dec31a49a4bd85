#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/canonical_json.h"
#include "common/digest.h"
#include "path_policy/file_facts.h"
#include "path_policy/project_root.h"
#include "path_policy/rooted_open.h"
#include "stage_host/operation_journal_check.h"
#include "support/mkdtemp_folder.h"

namespace quillory::stage_host {
namespace {

namespace fs = std::filesystem;
using project_stage::OperationRollbackCreatedPath;
using turn_records::OperationProcessJournal;

const std::string kKey(32, 'k');
std::span<const std::uint8_t> key() { return {reinterpret_cast<const std::uint8_t*>(kKey.data()), kKey.size()}; }

OperationProcessJournal signed_journal() {
  OperationProcessJournal journal;
  auto& body = journal.body;
  body.schema_version = std::string(turn_records::kOperationProcessJournalSchema);
  body.operation_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  body.chat_id = "chat_1";
  body.process_group_id = 4242;
  body.process_start_identity = "start-1";
  body.executable_path = "/opt/coordinator";
  body.job_root = "/jobs/0f8fad5b-d9cb-469f-a165-70867728950e";
  body.job_root_identity = path_policy::FilesystemIdentity::unix_variant(1, 2);
  journal.recovery_mac = common::hex_lower(operation_process_journal_mac(key(), body).value());
  return journal;
}

TEST(OperationJournalAuthentication, MacOverTheTaggedCanonicalBody) {
  OperationProcessJournal journal = signed_journal();
  const std::string canonical = turn_records::encode_operation_body_canonical(journal.body).value();
  EXPECT_EQ(journal.recovery_mac,
            common::hex_lower(common::hmac_sha256(kKey, std::string(turn_records::kOperationProcessJournalSchema) + '\0' + canonical)));
  const std::string id = journal.body.operation_id;
  EXPECT_TRUE(authenticate_operation_process_journal(journal, key(), id, 0));

  std::string upper = journal.recovery_mac;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  OperationProcessJournal upper_case = journal;
  upper_case.recovery_mac = upper;
  EXPECT_TRUE(authenticate_operation_process_journal(upper_case, key(), id, 0));

  struct Case {
    const char* what;
    void (*change)(OperationProcessJournal&);
    std::uint32_t generation = 0;
  };
  const std::vector<Case> refused = {
      {"other schema", [](OperationProcessJournal& j) { j.body.schema_version = "quillory.other.v1"; }},
      {"other operation", [](OperationProcessJournal& j) { j.body.operation_id = "x"; }},
      {"other generation", [](OperationProcessJournal&) {}, 1},
      {"changed body", [](OperationProcessJournal& j) { j.body.process_group_id = 4243; }},
      {"short mac", [](OperationProcessJournal& j) { j.recovery_mac.pop_back(); }},
      {"rollback added", [](OperationProcessJournal& j) {
         j.body.rollback = project_stage::OperationRollbackBody{"/g", path_policy::FilesystemIdentity::unix_variant(1, 3), {}, {}, {}};
       }},
  };
  for (const Case& c : refused) {
    OperationProcessJournal changed = journal;
    c.change(changed);
    auto result = authenticate_operation_process_journal(changed, key(), id, c.generation);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().text(), "operation_process_journal_authentication_failed") << c.what;
  }
}

class CreatedPathUndo : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-created-paths-");
    ASSERT_FALSE(folder_.empty());
    fs::create_directories(folder_ / "scenes" / "full");
    std::ofstream(folder_ / "scenes" / "full" / "kept.tscn") << "x";
    fs::create_directories(folder_ / "scenes" / "empty");
    std::ofstream(folder_ / "made.gd") << "print(1)";
    auto root = path_policy::open_project_root(folder_.string());
    ASSERT_TRUE(root) << root.error().text();
    root_.emplace(std::move(*root));
  }
  void TearDown() override {
    root_.reset();
    test_support::remove_temp_folder(folder_);
  }

  path_policy::FilesystemIdentity identity_of(const std::string& relative) {
    if (fs::is_directory(folder_ / relative)) {
      auto child = path_policy::project_rooted_open_child(*root_, relative, std::nullopt);
      EXPECT_TRUE(child);
      return child->identity();
    }
    auto file = path_policy::project_rooted_file_identity(*root_, relative);
    EXPECT_TRUE(file);
    return file->identity;
  }

  std::string undo(const std::vector<OperationRollbackCreatedPath>& created) {
    auto result = undo_created_paths(*root_, created);
    return result ? "ok" : result.error().text();
  }

  fs::path folder_;
  std::optional<path_policy::ProjectRoot> root_;
};

TEST_F(CreatedPathUndo, Matrix) {
  const auto made = identity_of("made.gd");
  const auto full = identity_of("scenes/full");
  const auto empty = identity_of("scenes/empty");
  const auto other = path_policy::FilesystemIdentity::unix_variant(std::get<path_policy::UnixFileIdentity>(made.value).device, 999'999'999);

  // A file goes only while its identity matches.
  EXPECT_EQ(undo({{"made.gd", other, false}}), "operation_rollback_created_path_invalid");
  EXPECT_TRUE(fs::exists(folder_ / "made.gd"));
  EXPECT_EQ(undo({{"made.gd", made, false}}), "ok");
  EXPECT_FALSE(fs::exists(folder_ / "made.gd"));

  // A folder that holds anything stays, with its code; an empty one goes.
  EXPECT_EQ(undo({{"scenes/full", full, true}}), "operation_rollback_created_directory_not_empty");
  EXPECT_TRUE(fs::exists(folder_ / "scenes" / "full" / "kept.tscn"));
  EXPECT_EQ(undo({{"scenes/empty", empty, true}}), "ok");
  EXPECT_FALSE(fs::exists(folder_ / "scenes" / "empty"));

  // Nothing recorded: passed over when nothing is there, refused when anything is.
  EXPECT_EQ(undo({{"never-made.gd", std::nullopt, std::nullopt}}), "ok");
  EXPECT_EQ(undo({{"scenes/full/kept.tscn", std::nullopt, std::nullopt}}), "operation_rollback_created_path_identity_missing");
  EXPECT_EQ(undo({{"scenes", std::nullopt, std::nullopt}}), "operation_rollback_created_path_identity_missing");
  EXPECT_TRUE(fs::exists(folder_ / "scenes" / "full" / "kept.tscn"));

  // Only one of the two recorded.
  EXPECT_EQ(undo({{"scenes/full", full, std::nullopt}}), "operation_rollback_created_path_invalid");
  EXPECT_EQ(undo({{"scenes/full", std::nullopt, true}}), "operation_rollback_created_path_invalid");

  // Last entry first, stopping at the first that cannot be undone.
  std::ofstream(folder_ / "second.gd") << "2";
  const auto second = identity_of("second.gd");
  EXPECT_EQ(undo({{"scenes/full", full, true}, {"second.gd", second, false}}),
            "operation_rollback_created_directory_not_empty");
  EXPECT_FALSE(fs::exists(folder_ / "second.gd"));
}

}  // namespace
}  // namespace quillory::stage_host
