// The director asset search over a real project folder, and its candidate pieces.

#include "project_stage/director_asset_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/digest.h"
#include "platform/file_ops.h"
#include "support/mkdtemp_folder.h"

namespace quillory::project_stage {
namespace {

namespace fs = std::filesystem;

std::string png(std::uint32_t width, std::uint32_t height) {
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (std::uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
  bytes.append(9, '\0');
  return bytes;
}

class DirectorAssetSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = test_support::make_temp_folder("quillory-stage-");
    ASSERT_FALSE(base_.empty());
  }
  void TearDown() override { test_support::remove_temp_folder(base_); }

  void write(const std::string& relative, const std::string& text) {
    fs::create_directories((base_ / relative).parent_path());
    std::ofstream(base_ / relative, std::ios::binary) << text;
  }
  platform::UniqueFd open_file(const std::string& relative) {
    auto folder = platform::open_absolute_directory((base_ / relative).parent_path().string());
    platform::OpenOptions read;
    auto file = platform::open_beneath(folder->get(), (base_ / relative).filename().string(), read);
    EXPECT_TRUE(file.has_value());
    return std::move(*file);
  }
  path_policy::FilesystemIdentity identity() {
    auto root = path_policy::open_project_root(base_.string());
    return root->identity();
  }

  fs::path base_;
};

TEST_F(DirectorAssetSearchTest, CandidatePiecesDigestMeasureAndPreview) {
  write("abc.bin", "abc");
  auto file = open_file("abc.bin");
  auto digest = digest_asset_candidate(file.get(), {});
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->sha256_hex, common::sha256_hex(std::string_view("abc")));
  EXPECT_EQ(digest->bytes, 3u);
  path_policy::StopCheck cancelled = [] { return common::Result<void>(common::fail("stopped_by_user")); };
  EXPECT_EQ(digest_asset_candidate(file.get(), cancelled).error().text(), "stopped_by_user");

  EXPECT_EQ(json_safe_byte_length(9007199254740991ULL), 9007199254740991ULL);
  EXPECT_EQ(json_safe_byte_length(9007199254740992ULL).error().text(), "director_asset_byte_length_not_json_safe");

  write("ship.png", png(64, 32));
  auto picture = open_file("ship.png");
  auto preview = read_preview_png(picture.get(), 33);
  ASSERT_TRUE(preview && preview->has_value());
  EXPECT_EQ((*preview)->width, 64u);
  EXPECT_EQ((*preview)->height, 32u);
  auto none = read_preview_png(file.get(), 3);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

TEST_F(DirectorAssetSearchTest, SearchesTheBoundProjectBreadthFirst) {
  write("art/ships/Ship.png", png(8, 8));
  write("art/ship-notes.txt", "notes");
  write("readme.md", "hello");
  write(".quillory/ship.png", png(1, 1));

  auto search = search_project_for_director_assets(base_.string(), identity(), {"SHIP"}, 10, {});
  ASSERT_TRUE(search) << search.error().text();
  std::vector<std::string> paths;
  for (const auto& result : search->results) {
    paths.push_back(result.relative_path);
    EXPECT_EQ(result.label, "Current project");
    EXPECT_EQ(result.id.rfind("asset_", 0), 0u);
  }
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"art/ship-notes.txt", "art/ships/Ship.png"}));
  const auto png_result = std::find_if(search->results.begin(), search->results.end(),
                                       [](const auto& result) { return result.name == "Ship.png"; });
  ASSERT_NE(png_result, search->results.end());
  ASSERT_TRUE(png_result->preview.has_value());
  EXPECT_EQ(png_result->preview->width, 8u);
  EXPECT_FALSE(search->truncated);

  auto other = path_policy::FilesystemIdentity::unix_variant(1, 1);
  EXPECT_EQ(search_project_for_director_assets(base_.string(), other, {}, 10, {}).error().text(),
            "project_root_identity_changed");
}

}  // namespace
}  // namespace quillory::project_stage
