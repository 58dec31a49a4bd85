#include "stage_host/similar_paths.h"

#include <gtest/gtest.h>

namespace quillory::stage_host {
namespace {

TEST(SimilarPaths, SplitsAPathIntoLowerCasedPieces) {
  struct Case {
    std::string path, lowered, folder, file_name, stem, extension;
  };
  const Case cases[] = {
      {"Scenes/Player.TSCN", "scenes/player.tscn", "scenes", "player.tscn", "player", "tscn"},
      {".gitignore", ".gitignore", "", ".gitignore", ".gitignore", ""},
      {"x/", "x/", "x", "", "", ""},
      {"archive.tar.gz", "archive.tar.gz", "", "archive.tar.gz", "archive.tar", "gz"},
      {"a\\B.", "a\\b.", "", "a\\b.", "a\\b", ""},
      {"res://ΟΔΟΣ.png", "res://οδος.png", "res:/", "οδος.png", "οδος", "png"},
      {"", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    const auto parts = split_similar_path(c.path);
    EXPECT_EQ(parts.lowered, c.lowered) << c.path;
    EXPECT_EQ(parts.folder, c.folder) << c.path;
    EXPECT_EQ(parts.file_name, c.file_name) << c.path;
    EXPECT_EQ(parts.stem, c.stem) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
  }
}

TEST(SimilarPaths, RanksByWholePiecesAndIsSymmetric) {
  struct Case {
    std::string a, b;
    SimilarPathRank rank;
  };
  const Case cases[] = {
      {"Scenes/Player.TSCN", "scenes/player.tscn", {4, true, true, 18}},
      {"a/player.tscn", "b/player.gd", {3, false, false, 0}},
      {"levels/player_old.tscn", "levels/player.tscn", {2, true, true, 13}},
      {"ab.png", "abc.png", {0, true, true, 2}},
      {"Ωm.txt", "Ωmega.txt", {0, true, true, 2}},
      {"art/x2_tree.png", "art/tree_x2.png", {1, true, true, 4}},
      {"my_level_2024.tscn", "level_select.tscn", {1, true, true, 0}},
      {"my_2024.tscn", "2024_level.tscn", {0, true, true, 0}},
      {"über_ab.png", "x_ÜBER.png", {1, true, true, 0}},
      {".gitignore", "x/.gitignore", {4, false, true, 0}},
      {"archive.tar.gz", "archive.tar.bz2", {3, true, false, 12}},
      {"x/", "y/", {4, false, true, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rank_similar_path(c.a, c.b), c.rank) << c.a << " / " << c.b;
    EXPECT_EQ(rank_similar_path(c.b, c.a), c.rank) << c.b << " / " << c.a;
  }
}

TEST(SimilarPaths, OrdersByScoreThenFolderExtensionPrefixAndText) {
  const auto order = [](std::string_view asked, std::vector<std::string> candidates) {
    std::vector<std::string> texts;
    for (const auto& [rank, text] : order_similar_paths(asked, candidates)) texts.push_back(text);
    return texts;
  };
  EXPECT_EQ(order("models/tree.glb", {"models/oak_tree.glb", "art/tree.png", "models/tree.gltf", "models/bush.glb",
                                      "props/tree.glb"}),
            (std::vector<std::string>{"props/tree.glb", "models/tree.gltf", "art/tree.png", "models/oak_tree.glb",
                                      "models/bush.glb"}));
  EXPECT_EQ(order("scenes/c.tscn", {"scenes/b.tscn", "scenes/a.tscn"}),
            (std::vector<std::string>{"scenes/a.tscn", "scenes/b.tscn"}));
  EXPECT_EQ(order("c.tscn", {"a.tscn", "B.tscn", "a.tscn"}), (std::vector<std::string>{"B.tscn", "a.tscn", "a.tscn"}));
  EXPECT_TRUE(order("c.tscn", {}).empty());
}

}  // namespace
}  // namespace quillory::stage_host
