// The selected asset reference count, the transaction support root, the scrub folding, the
// library retention records and the small list operations.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/digest.h"
#include "common/json.h"
#include "files_fixture.h"
#include "path_policy/asset_references.h"
#include "path_policy/small_list_operations.h"

namespace quillory::path_policy {
namespace {

using files_testing::FilesFolder;
using folder_testing::error_of;
namespace fs = std::filesystem;

class AssetReferences : public FilesFolder {
 protected:
  // Records the content as a library asset at `project_path`, under the file name the rules ask.
  void reference(std::string_view content, std::string_view project_path, std::uint64_t bytes = 0,
                 std::string file_name = "") {
    const std::string sha = common::sha256_hex(content);
    if (file_name.empty()) file_name = "library-" + sha + ".json";
    nlohmann::ordered_json record = {{"schemaVersion", "quillory.selected-asset-provenance.v1"},
                                     {"sourceClass", "library"},
                                     {"referenceId", "asset_" + sha},
                                     {"sha256", sha},
                                     {"bytes", bytes == 0 ? content.size() : bytes},
                                     {"projectPath", std::string(project_path)}};
    write_file(".quillory/assets/references/" + file_name, record.dump());
  }
  std::string count() {
    auto counted = place_selected_asset_reference(root(), asset_services_);
    return counted ? std::to_string(*counted) : counted.error().text();
  }
};

TEST_F(AssetReferences, CountTable) {
  EXPECT_EQ(count(), "0");
  write_file(".quillory/assets/references/.keep-out/x", "");
  EXPECT_EQ(count(), "local_asset_reference_provenance_invalid");
  fs::remove_all(at(".quillory/assets/references"));

  const std::string tree = "tree-bytes";
  const std::string rock = "rock-bytes-longer";
  reference(tree, "assets/quillory/library/tree.png");
  reference(tree, "assets/quillory/library/tree-again.png", 0, "library-" + common::sha256_hex(tree) + ".json");
  reference(rock, "assets/quillory/library/rock.png");
  EXPECT_EQ(count(), "0");
  write_file("assets/quillory/library/tree.png", tree);
  EXPECT_EQ(count(), "1");
  // Moved elsewhere in the project: still held. A copy under .godot is not.
  write_file(".godot/imported/rock.png", rock);
  EXPECT_EQ(count(), "1");
  write_file("levels/rock.png", rock);
  EXPECT_EQ(count(), "2");
  // The recorded place holds other bytes of the right length; the search goes on elsewhere.
  write_file("assets/quillory/library/rock.png", std::string(rock.size(), 'z'));
  EXPECT_EQ(count(), "2");
  fs::remove(at("levels/rock.png"));
  EXPECT_EQ(count(), "1");
}

TEST_F(AssetReferences, InvalidRecords) {
  const std::string tree = "tree-bytes";
  const std::string sha = common::sha256_hex(tree);
  struct Case {
    const char* name;
    std::string project_path;
    std::uint64_t bytes;
    std::string file_name;
  };
  const std::vector<Case> cases = {
      {"conflicting sizes", "assets/quillory/library/b.png", tree.size() + 1, "library-" + sha + "-x.json"},
      {"outside its source folder", "assets/other/a.png", 0, ""},
      {"path with ..", "assets/quillory/library/../a.png", 0, ""},
      {"wrong file name", "assets/quillory/library/a.png", 0, "computer-" + sha + ".json"},
  };
  for (const Case& c : cases) {
    fs::remove_all(at(".quillory"));
    reference(tree, "assets/quillory/library/a.png");
    reference(tree, c.project_path, c.bytes, c.file_name);
    EXPECT_EQ(count(), "local_asset_reference_provenance_invalid") << c.name;
  }
}

TEST_F(AssetReferences, TransactionSupportRoot) {
  const fs::path transaction = base_ / "asset-transactions-v1" / "key";
  auto opened = open_asset_transaction_support_root(transaction.string());
  ASSERT_TRUE(opened) << error_of(opened);
  EXPECT_TRUE(fs::is_directory(transaction));
  EXPECT_EQ(opened->path(), transaction.string());
  EXPECT_EQ(error_of(open_asset_transaction_support_root("key")), "local_asset_transaction_support_root_invalid");
  EXPECT_TRUE(error_of(open_asset_transaction_support_root((base_ / "absent/a/b").string()))
                  .starts_with("local_asset_transaction_support_authority_invalid:"));
}

TEST(ScrubFolding, BitsCountsAndDetail) {
  ScrubReport report;
  fold_scrub_outcome(report, {0x0001 | 0x0002 | 0x0004 | 0x0080, "first"});
  EXPECT_EQ(report.bits, 0x2000U | 0x10000U);
  EXPECT_EQ(report.events, 2);
  fold_scrub_outcome(report, {0x0800 | 0x1000, "second"});
  EXPECT_EQ(report.bits, 0x2000U | 0x10000U | 0x800000U);
  EXPECT_EQ(report.detail, std::optional<std::string>("first"));
  report.events = 9999;
  fold_scrub_outcome(report, {0x0008 | 0x0010, std::nullopt});
  EXPECT_EQ(report.events, 9999);
  EXPECT_EQ(report.bits & 0x28000U, 0x28000U);
}

TEST(RetentionRecords, ReadAndWrite) {
  const JournalLibraryRetentionFile file{"assets/a.png", ".quillory/evidence/a.png", 0,
                                         common::sha256_hex(std::string_view())};
  EXPECT_EQ(common::write_json_compact(write_journal_library_retention_file(file)),
            R"({"projectPath":"assets/a.png","evidencePath":".quillory/evidence/a.png","bytes":0,"sha256":")" +
                file.sha256 + "\"}");
  auto parse = [](std::string_view text) { return read_journal_library_retention_file(*common::parse_json_strict(text)); };
  auto read = parse(common::write_json_compact(write_journal_library_retention_file(file)));
  ASSERT_TRUE(read) << error_of(read);
  EXPECT_EQ(*read, file);
  auto from_array = parse(R"(["p","e",18446744073709551615,"s"])");
  ASSERT_TRUE(from_array) << error_of(from_array);
  EXPECT_EQ(from_array->bytes, 18446744073709551615ULL);
  const std::vector<std::pair<const char*, const char*>> refused = {
      {R"({"projectPath":"p","evidencePath":"e","bytes":1,"sha256":"s","x":1})",
       "journal_library_retention_member_unknown:x"},
      {R"({"projectPath":"p","evidencePath":"e","sha256":"s"})", "journal_library_retention_member_missing:bytes"},
      {R"({"projectPath":"p","evidencePath":"e","bytes":-1,"sha256":"s"})",
       "journal_library_retention_member_invalid:bytes"},
      {R"({"projectPath":"p","evidencePath":"e","bytes":1.5,"sha256":"s"})",
       "journal_library_retention_member_invalid:bytes"},
      {R"({"projectPath":1,"evidencePath":"e","bytes":1,"sha256":"s"})",
       "journal_library_retention_member_invalid:projectPath"},
      {R"(["p","e",1])", "journal_library_retention_array_length:4"},
  };
  for (const auto& [text, error] : refused) EXPECT_EQ(error_of(parse(text)), error) << text;

  auto retention = read_journal_library_retention(*common::parse_json_strict(
      R"({"addedAt":"2026-01-01T00:00:00+00:00","provenance":{"provider":"x"},"warnings":["w"],)"
      R"("files":[["p","e",3,"s"]]})"));
  ASSERT_TRUE(retention) << error_of(retention);
  EXPECT_EQ(retention->files.size(), 1U);
  EXPECT_EQ(error_of(read_journal_library_retention(*common::parse_json_strict(R"(["a",{},[]])"))),
            "journal_library_retention_array_length:4");
}

TEST(SmallListOperations, FolderComponents) {
  std::string text = "repo/";
  fs::path relative = "a/b";
  append_folder_component_text(relative.begin(), relative.end(), text);
  EXPECT_EQ(text, "repo/a/b/");
  fs::path empty;
  append_folder_component_text(empty.begin(), empty.end(), text);
  EXPECT_EQ(text, "repo/a/b/");
  std::string odd;
  fs::path ill_formed = std::string("x\xff") + "/../.";
  append_folder_component_text(ill_formed.begin(), ill_formed.end(), odd);
  EXPECT_EQ(odd, "x\xEF\xBF\xBD/.././");
}

TEST(SmallListOperations, PatchedCodexSources) {
  const std::string id = patched_codex_artifact_id("0.163.0");
  EXPECT_EQ(id, "codex-patched-0.163.0-linux-x86_64");
  nlohmann::json sources = nlohmann::json::parse(R"([
    {"id":"codex-patched-0.163.0-linux-x86_64","roleId":"runtime.codex","n":1},
    {"id":"codex-patched-0.163.0-linux-x86_64","roleId":"runtime.node","n":2},
    {"id":"CODEX-patched-0.163.0-linux-x86_64","roleId":"runtime.codex","n":3},
    {"id":"codex-patched-0.163.0-linux-x86_64","roleId":"runtime.codex","n":4}])");
  std::vector<const nlohmann::json*> selected = select_patched_codex_sources(sources, id);
  ASSERT_EQ(selected.size(), 2U);
  EXPECT_EQ((*selected[0])["n"], 1);
  EXPECT_EQ((*selected[1])["n"], 4);
  EXPECT_TRUE(select_patched_codex_sources(nlohmann::json::array(), id).empty());
}

TEST(SmallListOperations, DrainSurvivorWords) {
  EXPECT_TRUE(drain_survivor_words(std::nullopt, {}).empty());
  std::vector<std::string> survivors = {"pid 12 (git)", "pid 13"};
  EXPECT_EQ(drain_survivor_words("update_drain_owned_processes_survived", survivors),
            (std::vector<std::string_view>{"update_drain_owned_processes_survived", "pid 12 (git)", "pid 13"}));
}

}  // namespace
}  // namespace quillory::path_policy
