// The project identity file, the acquisitions listing, the game brief and the thumbnail.

#include "path_policy/project_identity_file.h"

#include "bind_fixture.h"

namespace quillory::path_policy {
namespace {

using namespace bind_testing;

std::string identity_json(std::string_view project_id, std::string_view extra = "",
                          std::string_view schema = "quillory.localProjectIdentity.v1") {
  return std::string("{\"schemaVersion\":\"") + std::string(schema) +
         "\",\"surface\":\"local_native_windows_x86_64\",\"projectId\":\"" + std::string(project_id) + "\"" +
         std::string(extra) + "}";
}

// A PNG header of the given size followed by `total` bytes in all.
std::string png(std::uint32_t width, std::uint32_t height, std::size_t total = 33) {
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (std::uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
  bytes.resize(std::max(total, bytes.size()), '\0');
  return bytes;
}

// "<none>", the text, or "error:" and the error.
std::string outcome(const common::Result<std::optional<std::string>>& result) {
  if (!result) return "error:" + result.error().text();
  return result->value_or("<none>");
}

class ProjectIdentityFile : public BindFolder {
 protected:
  void write_identity(std::string_view text) { write_file(".quillory/project-identity.json", text); }
};

TEST_F(ProjectIdentityFile, TheStrictReaderAcceptsExactlyTheThreeMembers) {
  const struct {
    std::string text;
    std::optional<std::string> strict;
    std::optional<std::string> loose;
  } cases[] = {
      {identity_json("qlp_abcd"), "qlp_abcd", "qlp_abcd"},
      {identity_json("qlp_abcd", ",\"extra\":1"), std::nullopt, "qlp_abcd"},
      {identity_json("qlp_----"), std::nullopt, "qlp_----"},
      {identity_json("qlp_abc"), std::nullopt, "qlp_abc"},
      {identity_json("qlp_" + std::string(77, 'a')), std::nullopt, "qlp_" + std::string(77, 'a')},
      {identity_json("qlp_" + std::string(76, 'a')), "qlp_" + std::string(76, 'a'), "qlp_" + std::string(76, 'a')},
      {identity_json("qlp_abcd", "", "quillory.localProjectIdentity.v2"), std::nullopt, "qlp_abcd"},
      {identity_json("   "), std::nullopt, std::nullopt},
      {identity_json(" qlp_abcd "), std::nullopt, " qlp_abcd "},
      {"{\"projectId\":\"qlp_abcd\",\"projectId\":\"qlp_efgh\"}", std::nullopt, "qlp_efgh"},
      {"[\"qlp_abcd\"]", std::nullopt, std::nullopt},
      {"not json", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    write_identity(c.text);
    EXPECT_EQ(read_project_identity_file(root()), c.strict) << c.text;
    EXPECT_EQ(read_project_identity_file_loose(root()), c.loose) << c.text;
  }
  fs::remove(at(".quillory/project-identity.json"));
  EXPECT_EQ(read_project_identity_file(root()), std::nullopt);
}

TEST_F(ProjectIdentityFile, AnOversizedIdentityFileIsRefusedWithACode) {
  std::string padded = identity_json("qlp_abcd");
  padded.resize(project_identity_file_max_bytes, ' ');
  write_identity(padded);
  EXPECT_EQ(read_project_identity_file(root()), "qlp_abcd");

  padded.push_back(' ');
  write_identity(padded);
  EXPECT_EQ(error_of(read_project_identity_bytes(root())), "project_identity_file_too_large");
  EXPECT_EQ(read_project_identity_file(root()), std::nullopt);
  EXPECT_EQ(read_project_identity_file_loose(root()), std::nullopt);
}

TEST_F(ProjectIdentityFile, AnUnboundRootReadsNoIdentity) {
  write_identity(identity_json("qlp_abcd"));
  fs::rename(project_path(), base_ / "moved");
  EXPECT_EQ(read_project_identity_file(root()), std::nullopt);
  EXPECT_EQ(read_project_identity_file_loose(root()), std::nullopt);
}

TEST_F(ProjectIdentityFile, AcquisitionEntriesCarryTheirProjectPaths) {
  auto none = list_asset_acquisition_entries(root());
  ASSERT_TRUE(none) << error_of(none);
  EXPECT_TRUE(none->empty());

  write_file(".quillory/assets/acquisitions/turn-1/model.glb", "glb");
  auto entries = list_asset_acquisition_entries(root());
  ASSERT_TRUE(entries) << error_of(entries);
  std::vector<std::string> paths;
  for (const auto& entry : *entries) paths.push_back(entry.relative_path + (entry.is_directory ? "/" : ""));
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{".quillory/assets/acquisitions/turn-1/",
                                             ".quillory/assets/acquisitions/turn-1/model.glb"}));
}

TEST_F(ProjectIdentityFile, TheGameBriefIsBoundedTextOrNone) {
  EXPECT_EQ(outcome(read_game_brief("   ")), "<none>");
  EXPECT_EQ(outcome(read_game_brief((base_ / "missing").string())), "<none>");
  EXPECT_EQ(outcome(read_game_brief(project_path().string())), "<none>");

  write_file("GAME-BRIEF.md", "Rocket \xff\xfe game \xE2\x82");
  EXPECT_EQ(outcome(read_game_brief(" " + project_path().string() + "\n")),
            "Rocket \xEF\xBF\xBD\xEF\xBF\xBD game \xEF\xBF\xBD");

  write_file("GAME-BRIEF.md", std::string(game_brief_max_bytes + 1, 'x'));
  EXPECT_FALSE(read_game_brief(project_path().string()));
}

TEST_F(ProjectIdentityFile, TheThumbnailIsABoundedPngDataUrl) {
  const std::string folder = project_path().string();
  EXPECT_EQ(outcome(read_project_thumbnail(" ")), "<none>");
  EXPECT_EQ(outcome(read_project_thumbnail(folder)), "<none>");

  write_file(".quillory/thumbnail.png", png(1, 1, 33));
  auto small = read_project_thumbnail(folder);
  ASSERT_TRUE(small && small->has_value()) << error_of(small);
  EXPECT_EQ(small->value().rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);

  write_file(".quillory/thumbnail.png", png(4096, 4096, project_thumbnail_max_bytes));
  auto largest = read_project_thumbnail(folder);
  ASSERT_TRUE(largest && largest->has_value()) << error_of(largest);
  EXPECT_EQ(largest->value().size(), std::string("data:image/png;base64,").size() + 4 * ((4194304 + 2) / 3));

  write_file(".quillory/thumbnail.png", png(1, 1, project_thumbnail_max_bytes + 1));
  EXPECT_EQ(error_of(read_project_thumbnail(folder)), "project_thumbnail_too_large");
  write_file(".quillory/thumbnail.png", png(4097, 1));
  EXPECT_EQ(error_of(read_project_thumbnail(folder)), "project_thumbnail_dimensions_invalid");
  write_file(".quillory/thumbnail.png", png(0, 10));
  EXPECT_EQ(outcome(read_project_thumbnail(folder)), "<none>");
  write_file(".quillory/thumbnail.png", std::string("\xFF\xD8\xFF\xE0") + std::string(40, 'j'));
  EXPECT_EQ(outcome(read_project_thumbnail(folder)), "<none>");
}

}  // namespace
}  // namespace quillory::path_policy
