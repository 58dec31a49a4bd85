#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "asset_transaction_records/recovery_minter.h"
#include "support/mkdtemp_folder.h"

namespace quillory::asset_transaction_records {
namespace {

using namespace testing;

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::expected<RecoveredOutput, RecoveryStep> check(const std::string& text) {
  return check_generated_recovery(text, recovery_key(), expectation());
}

TEST(GeneratedRecovery, EnvelopeOrder) {
  const std::string body = body_json({});
  auto good = check(envelope(body));
  ASSERT_TRUE(good) << static_cast<int>(good.error());
  EXPECT_EQ(std::string(good->bytes.begin(), good->bytes.end()), "PNG bytes");

  EXPECT_TRUE(check(envelope(body, "", upper(mac_hex(body)))));
  EXPECT_EQ(check(envelope(body, upper(common::sha256_hex(body)))).error(), RecoveryStep::body_digest);
  EXPECT_EQ(check(envelope(body, "", std::string(64, 'g'))).error(), RecoveryStep::mac_form);
  EXPECT_EQ(check(envelope(body, "", mac_hex(body + " "))).error(), RecoveryStep::mac);
  auto extra = nlohmann::ordered_json::parse(envelope(body));
  extra["x"] = 1;
  EXPECT_EQ(check(extra.dump()).error(), RecoveryStep::envelope_unreadable);
  auto schema = nlohmann::ordered_json::parse(envelope(body));
  schema["schemaVersion"] = "quillory.local-generated-asset-recovery.v2";
  EXPECT_EQ(check(schema.dump()).error(), RecoveryStep::schema);
  EXPECT_EQ(check_generated_recovery(envelope(body), std::span<const std::uint8_t>(), expectation()).error(),
            RecoveryStep::mac);
  RecoveryExpectation other = expectation();
  other.local_client_id = "client-2";
  EXPECT_EQ(check_generated_recovery(envelope(body), recovery_key(), other).error(), RecoveryStep::turn_facts);
}

TEST(GeneratedRecovery, BodySizeBoundBeforeHashing) {
  // A body of exactly the bound passes the size check (and fails only later, at the body's
  // own reading); one byte more fails at the size check although its digest and code are right.
  const std::string base = body_json({});
  std::string at_bound = base;
  at_bound.append(kRecoveryBodyMaxBytes - base.size() - 1, ' ');
  at_bound.push_back('x');
  ASSERT_EQ(at_bound.size(), kRecoveryBodyMaxBytes);
  auto passed_size = check(envelope(at_bound));
  ASSERT_FALSE(passed_size);
  EXPECT_EQ(passed_size.error(), RecoveryStep::body_unreadable);
  EXPECT_TRUE(check(envelope(base + std::string(100, ' '))));
  at_bound.push_back('x');
  auto over = check(envelope(at_bound));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), RecoveryStep::body_size);
}

TEST(GeneratedRecovery, OutputChecks) {
  MintedRecovery zero;
  zero.content = "";
  EXPECT_EQ(check(envelope(body_json(zero))).error(), RecoveryStep::output_size);

  MintedRecovery largest;
  largest.content.assign(kGeneratedOutputMaxBytes, '\x7f');
  auto passed = check(envelope(body_json(largest)));
  ASSERT_TRUE(passed) << static_cast<int>(passed.error());
  EXPECT_EQ(passed->bytes.size(), kGeneratedOutputMaxBytes);

  MintedRecovery unpadded;
  unpadded.content = "ab";  // "YWI=" in full
  unpadded.base64 = "YWI";
  EXPECT_EQ(check(envelope(body_json(unpadded))).error(), RecoveryStep::output_bytes);

  MintedRecovery manifest_differs;
  manifest_differs.manifest_bytes = 3;
  EXPECT_EQ(check(envelope(body_json(manifest_differs))).error(), RecoveryStep::output_against_manifest);

  MintedRecovery wrong_length;
  wrong_length.output_bytes = 4;
  EXPECT_EQ(check(envelope(body_json(wrong_length))).error(), RecoveryStep::output_bytes);

  MintedRecovery upper_digest;
  upper_digest.output_sha256 = upper(common::sha256_hex(upper_digest.content));
  EXPECT_EQ(check(envelope(body_json(upper_digest))).error(), RecoveryStep::output_bytes);
}

class RecoveryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-recovery-");
    ASSERT_FALSE(folder_.empty());
    publication_ = folder_ / "publications" / kPublicationId;
    std::filesystem::create_directories(publication_);
    auto root = path_policy::open_project_root(folder_.string());
    ASSERT_TRUE(root);
    root_.emplace(std::move(*root));
  }
  void TearDown() override {
    root_.reset();
    test_support::remove_temp_folder(folder_);
  }
  std::filesystem::path file() const { return publication_ / std::string(kGeneratedRecoveryFileName); }

  std::filesystem::path folder_;
  std::filesystem::path publication_;
  std::optional<path_policy::ProjectRoot> root_;
};

TEST_F(RecoveryFile, ReadWholeAfterItsSize) {
  std::ofstream(file()) << envelope(body_json({}));
  auto recovered = recover_generated_asset(*root_, recovery_key(), expectation());
  ASSERT_TRUE(recovered) << recovered.error().text();
  EXPECT_EQ(recovered->staged_relative_path, "project/assets/gen/rock.png");

  // Far over the bound: refused from its size, never read (the sparse file would take long).
  std::filesystem::resize_file(file(), 64ULL << 30);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(recover_generated_asset_step(*root_, recovery_key(), expectation()).error(), RecoveryStep::file_size);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  std::filesystem::resize_file(file(), kRecoveryFileMaxBytes + 1);
  auto refused = recover_generated_asset(*root_, recovery_key(), expectation());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "asset_library_generated_recovery_invalid");

  RecoveryExpectation traversal = expectation();
  traversal.publication_id = "assetpub_../../x";
  EXPECT_EQ(recover_generated_asset(*root_, recovery_key(), traversal).error().text(),
            "asset_library_generated_recovery_invalid");
}

}  // namespace
}  // namespace quillory::asset_transaction_records
