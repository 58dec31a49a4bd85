// Asset provenance anchors and the asset journal key.

#include "local_state/asset_anchors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/base64.h"
#include "local_state/local_client.h"
#include "local_state/settings.h"
#include "local_state_fixture.h"

namespace quillory::local_state::testing {
namespace {

namespace fs = std::filesystem;

class AssetAnchorsTest : public ConnectedLocalStateTest {
 protected:

  static AssetProvenanceAnchor anchor(const std::string& acquisition, std::uint64_t folder = 7,
                                      const std::string& path = "") {
    return {folder_identity(folder),
            "project-1",
            acquisition,
            path.empty() ? ".quillory/assets/" + acquisition + ".json" : path,
            std::string(64, 'a'),
            std::string(64, 'b'),
            std::string(64, 'c')};
  }

};

TEST_F(AssetAnchorsTest, InsertReadAndDelete) {
  ASSERT_OK_AND_ASSIGN(none, read_asset_provenance_anchor(db(), "project-1", folder_identity(7)));
  EXPECT_TRUE(none.empty());
  for (const std::string& id : std::vector<std::string>{"acq-c", "acq-a", "acq-b"}) {
    ASSERT_TRUE(insert_asset_provenance_anchor(db(), anchor(id)).has_value());
  }
  // The same acquisition under another folder identity is another anchor.
  ASSERT_TRUE(insert_asset_provenance_anchor(db(), anchor("acq-a", 8)).has_value());

  auto twice = insert_asset_provenance_anchor(db(), anchor("acq-a"));
  ASSERT_FALSE(twice.has_value());
  EXPECT_THAT(twice.error().text(), ::testing::StartsWith("local_asset_provenance_anchor_insert_failed:"));
  EXPECT_THAT(twice.error().text(), ::testing::HasSubstr("constraint"));
  auto same_path = insert_asset_provenance_anchor(db(), anchor("acq-d", 7, ".quillory/assets/acq-a.json"));
  ASSERT_FALSE(same_path.has_value());
  EXPECT_THAT(same_path.error().text(),
              ::testing::StartsWith("local_asset_provenance_anchor_insert_failed:"));

  ASSERT_OK_AND_ASSIGN(listed, read_asset_provenance_anchor(db(), "project-1", folder_identity(7)));
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0], anchor("acq-a"));
  EXPECT_EQ(listed[1].acquisition_id, "acq-b");
  EXPECT_EQ(listed[2].acquisition_id, "acq-c");
  EXPECT_TRUE((*read_asset_provenance_anchor(db(), "project-2", folder_identity(7))).empty());

  // Only an anchor equal in every column goes.
  AssetProvenanceAnchor other_manifest = anchor("acq-b");
  other_manifest.manifest_sha256 = std::string(64, 'f');
  EXPECT_FALSE(*delete_asset_provenance_anchor(db(), other_manifest));
  EXPECT_TRUE(*delete_asset_provenance_anchor(db(), anchor("acq-b")));
  EXPECT_FALSE(*delete_asset_provenance_anchor(db(), anchor("acq-b")));
  EXPECT_EQ((*read_asset_provenance_anchor(db(), "project-1", folder_identity(7))).size(), 2u);
}

TEST_F(AssetAnchorsTest, TheJournalKeyIsCreatedOnceAndKeptAsStored) {
  ASSERT_OK_AND_ASSIGN(first, load_asset_journal_key(db()));
  ASSERT_OK_AND_ASSIGN(again, load_asset_journal_key(db()));
  EXPECT_EQ(first, again);
  ASSERT_OK_AND_ASSIGN(stored, read_setting(db(), "asset_journal_hmac_key_v1"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->size(), 43u);
  EXPECT_EQ(*stored, common::base64url_encode_no_pad(first));

  // A new connection reads the same key.
  connection_.reset();
  connection_.emplace(open());
  EXPECT_EQ(*load_asset_journal_key(db()), first);
}

TEST_F(AssetAnchorsTest, TwoFirstUsesGetOneKey) {
  AssetJournalKey a{};
  AssetJournalKey b{};
  std::thread one([&] {
    auto c = open_local_state_db(db_path_);
    a = *load_asset_journal_key(*c);
  });
  std::thread two([&] {
    auto c = open_local_state_db(db_path_);
    b = *load_asset_journal_key(*c);
  });
  one.join();
  two.join();
  EXPECT_EQ(a, b);
}

TEST_F(AssetAnchorsTest, AStoredKeyOfAnotherFormIsRefusedWithoutShowingIt) {
  const AssetJournalKey bytes = {1,   2,   3,   4,   5,   6,   7, 8,  9,  10,  11,  12,  13,  14,  15,  16,
                                 250, 251, 252, 253, 254, 255, 0, 62, 63, 191, 255, 254, 253, 252, 251, 250};
  const std::string url_safe = common::base64url_encode_no_pad(bytes);
  ASSERT_NE(url_safe.find_first_of("-_"), std::string::npos);
  ASSERT_TRUE(write_setting(db(), "asset_journal_hmac_key_v1", url_safe).has_value());
  EXPECT_EQ(*load_asset_journal_key(db()), bytes);

  std::string standard = common::base64_encode(bytes);  // "+" and "/" and "=" padding
  const std::string short_key = common::base64url_encode_no_pad(std::string(31, 'k'));
  for (const std::string& bad :
       {standard, standard.substr(0, 43), url_safe + "=", short_key, std::string("")}) {
    ASSERT_TRUE(write_setting(db(), "asset_journal_hmac_key_v1", bad).has_value());
    EXPECT_ERROR(load_asset_journal_key(db()), "local_asset_journal_key_invalid");
    EXPECT_EQ(**read_setting(db(), "asset_journal_hmac_key_v1"), bad);  // left unchanged
  }
}

TEST_F(AssetAnchorsTest, TheKeyLivesOnlyInTheOwnerOnlyDatabase) {
  ASSERT_OK_AND_ASSIGN(key, load_asset_journal_key(db()));
  ASSERT_TRUE(sync_local_client_file(db(), db_path_).has_value());
  const fs::path folder = db_path_.parent_path();
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  const std::string encoded = common::base64url_encode_no_pad(key);
  bool found = false;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const bool holds_key = bytes.str().find(encoded) != std::string::npos;
    const std::string name = entry.path().filename();
    if (holds_key) {
      found = true;
      EXPECT_THAT(name, ::testing::StartsWith("local-state-v1.sqlite3")) << name;
    }
    if (name.starts_with("local-state-v1.sqlite3")) {
      EXPECT_EQ(fs::status(entry.path()).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write)
          << name;
    }
  }
  EXPECT_TRUE(found);  // in the database or its write-ahead journal
}

}  // namespace
}  // namespace quillory::local_state::testing
