// Scrubbing named private files out of an app-owned folder.

#include "asset_transactions/app_private_scrub.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "path_policy/project_root.h"
#include "support/mkdtemp_folder.h"

namespace quillory::asset_transactions {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> kNames{"config.toml", "history.jsonl", ".quillory-config.tmp"};
constexpr std::string_view kPrefix = ".quillory-config-";

class AppPrivateScrub : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = test_support::make_temp_folder("quillory-scrub-");
    ASSERT_FALSE(base_.empty());
    fs::create_directory(home());
  }
  void TearDown() override { test_support::remove_temp_folder(base_); }
  fs::path home() const { return base_ / "home"; }
  static void write(const fs::path& path, std::string_view text = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  common::Result<void> scrub(std::span<const std::string_view> names = kNames, std::string_view prefix = kPrefix) {
    auto root = path_policy::open_project_root(home().string());
    if (!root) return std::unexpected(root.error());
    return scrub_app_private_files(*root, names, prefix);
  }
  fs::path base_;
};

TEST_F(AppPrivateScrub, RemovesNamedAndPrefixedEntriesOnly) {
  write(home() / "config.toml");
  write(home() / "history.jsonl");
  write(home() / ".quillory-config-1a2b" / "inner" / "file");
  write(home() / ".quillory-config-x");
  write(home() / "config.toml.bak");
  write(home() / "HISTORY.JSONL");
  write(home() / "sessions" / "2026" / "rollout-1.jsonl");
  write(home() / "sessions" / "config.toml");  // only top-level names are scrubbed

  ASSERT_TRUE(scrub()) << scrub().error().text();
  EXPECT_FALSE(fs::exists(home() / "config.toml"));
  EXPECT_FALSE(fs::exists(home() / "history.jsonl"));
  EXPECT_FALSE(fs::exists(home() / ".quillory-config-1a2b"));
  EXPECT_FALSE(fs::exists(home() / ".quillory-config-x"));
  EXPECT_TRUE(fs::exists(home() / "config.toml.bak"));
  EXPECT_TRUE(fs::exists(home() / "HISTORY.JSONL"));
  EXPECT_TRUE(fs::exists(home() / "sessions" / "2026" / "rollout-1.jsonl"));
  EXPECT_TRUE(fs::exists(home() / "sessions" / "config.toml"));
  // Nothing left to match: a second run succeeds too.
  EXPECT_TRUE(scrub());
}

TEST_F(AppPrivateScrub, ContractRefusedBeforeAnythingIsTouched) {
  write(home() / "config.toml");
  const std::string long_name(161, 'a');
  const std::string long_prefix(81, 'a');
  const std::array<std::string_view, 1> spaced{"config toml"};
  const std::array<std::string_view, 1> slashed{"a/config.toml"};
  const std::array<std::string_view, 1> too_long{long_name};
  struct Case {
    std::span<const std::string_view> names;
    std::string_view prefix;
  };
  const Case cases[] = {
      {{}, kPrefix}, {spaced, kPrefix}, {slashed, kPrefix}, {too_long, kPrefix}, {kNames, ""}, {kNames, long_prefix},
  };
  for (const auto& c : cases) {
    auto result = scrub(c.names, c.prefix);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "app_private_scrub_contract_invalid");
  }
  EXPECT_TRUE(fs::exists(home() / "config.toml"));
}

TEST_F(AppPrivateScrub, LinkWithAScrubbedNameIsNeverFollowed) {
  write(base_ / "outside" / "keep");
  fs::create_directory_symlink(base_ / "outside", home() / "config.toml");
  auto result = scrub();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "app_private_scrub_incomplete");
  EXPECT_TRUE(fs::exists(base_ / "outside" / "keep"));
}

}  // namespace
}  // namespace quillory::asset_transactions

namespace quillory::asset_transactions {
namespace {

class AppPrivateCleanup : public AppPrivateScrub {
 protected:
  common::Result<void> clean(std::string_view prefix, std::chrono::nanoseconds budget = std::chrono::seconds(5)) {
    auto root = path_policy::open_project_root(home().string());
    if (!root) return std::unexpected(root.error());
    return remove_app_private_entries(*root, prefix, budget);
  }
  static std::string error_of(const common::Result<void>& result) {
    return result ? std::string("<ok>") : result.error().text();
  }
};

TEST_F(AppPrivateCleanup, RemovesPrefixedEntriesInBatches) {
  write(home() / ".purge-a" / "inner" / "file");
  write(home() / ".purge-b");
  write(home() / "kept");
  EXPECT_EQ(error_of(clean(".purge-")), "<ok>");
  EXPECT_FALSE(fs::exists(home() / ".purge-a"));
  EXPECT_FALSE(fs::exists(home() / ".purge-b"));
  EXPECT_TRUE(fs::exists(home() / "kept"));

  for (int i = 0; i < 300; ++i) write(home() / (".purge-" + std::to_string(i)));
  EXPECT_EQ(error_of(clean(".purge-")), "app_private_cleanup_retry_required.entries_remain");
  EXPECT_EQ(error_of(clean(".purge-")), "<ok>");
}

TEST_F(AppPrivateCleanup, RefusesABadPrefixAndStopsAtItsBudget) {
  EXPECT_EQ(error_of(clean("")), "app_private_cleanup_prefix_invalid");
  EXPECT_EQ(error_of(clean("a/b")), "app_private_cleanup_prefix_invalid");
  EXPECT_EQ(error_of(clean(std::string(81, 'a'))), "app_private_cleanup_prefix_invalid");
  write(home() / ".purge-a" / "file");
  EXPECT_EQ(error_of(clean(".purge-", std::chrono::nanoseconds(0))), "app_private_cleanup_retry_required.work_limit");
  EXPECT_TRUE(fs::exists(home() / ".purge-a" / "file"));
  EXPECT_EQ(error_of(clean(".purge-", std::chrono::nanoseconds::max())), "<ok>");
}

}  // namespace
}  // namespace quillory::asset_transactions
