#include "path_policy/relative_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillory::path_policy {
namespace {

struct SplitCase {
  std::string text;
  std::string error;  // empty: the split succeeds
  std::vector<std::string> parents;
  std::string leaf;
};

TEST(SplitProjectRelativePath, TableOfPaths) {
  const std::string lexical = "project_path_lexical_component_invalid";
  const std::string windows = "project_path_windows_component_invalid";
  const std::vector<SplitCase> cases = {
      {"", "project_path_empty", {}, ""},
      {"/", lexical, {}, ""},
      {"a", "", {}, "a"},
      {"a/./b", "", {"a"}, "b"},
      {"a//b", "", {"a"}, "b"},
      {"a/b/", "", {"a"}, "b"},
      {"a\\b", "", {"a"}, "b"},
      {"dir/sub/file.tscn", "", {"dir", "sub"}, "file.tscn"},
      {".gitignore", "", {}, ".gitignore"},
      {"dir/.hidden", "", {"dir"}, ".hidden"},
      {"con", "", {}, "con"},  // reserved names are left to the open
      {"star*", "", {}, "star*"},
      {"./a", lexical, {}, ""},
      {".", lexical, {}, ""},
      {"a/..", lexical, {}, ""},
      {"../a", lexical, {}, ""},
      {"\\a", lexical, {}, ""},
      {"//server/share/a", lexical, {}, ""},
      {"C:a", lexical, {}, ""},
      {"a:b", lexical, {}, ""},  // a drive prefix
      {"ab:c", windows, {}, ""},
      {"a/b.", windows, {}, ""},
      {"a /b", windows, {}, ""},
      {"...", windows, {}, ""},
      {"name ", windows, {}, ""},
      {std::string("a\0b", 3), windows, {}, ""},
      {"../a:b", lexical, {}, ""},  // the first failing component decides
      {"x/a:b/..", windows, {}, ""},
  };
  for (const auto& c : cases) {
    auto split = split_project_relative_path(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(split.has_value()) << "'" << c.text << "': " << split.error().text();
      EXPECT_EQ(split->parents, c.parents) << c.text;
      EXPECT_EQ(split->leaf, c.leaf) << c.text;
    } else {
      ASSERT_FALSE(split.has_value()) << "'" << c.text << "' was accepted";
      EXPECT_EQ(split.error().text(), c.error) << c.text;
    }
  }
}

TEST(CheckWindowsComponentName, TableOfNames) {
  struct NameCase {
    std::string name;
    bool accepted;
  };
  const std::vector<NameCase> cases = {
      {"", true},
      {"a", true},
      {"scene.tscn", true},
      {".gitignore", true},
      {"CON", true},  // reserved names are the open's concern, not this rule's
      {std::string(300, 'x'), true},  // so is the length
      {".", false},
      {" ", false},
      {"..", false},
      {"name.", false},
      {"name ", false},
      {"a:b", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    auto checked = check_windows_component_name(c.name, "caller_code");
    EXPECT_EQ(checked.has_value(), c.accepted) << "'" << c.name << "'";
    if (!checked) {
      EXPECT_EQ(checked.error().text(), "caller_code");
    }
  }
}

TEST(IsWindowsReservedName, DeviceNamesWithAnyExtensionOrCase) {
  for (const char* name : {"CON", "con", "aux.log", "Nul.txt", "prn", "COM0", "COM1", "lpt9.dat", "LPT0.x",
                           "com\xc2\xb9", "con.tar.gz"}) {
    EXPECT_TRUE(is_windows_reserved_name(name)) << name;
  }
  for (const char* name : {"console", "auxiliary.log", "COM10", "lpt", "nul_", "x.con", ".con", "con1x", "conin$", ""}) {
    EXPECT_FALSE(is_windows_reserved_name(name)) << name;
  }
}

TEST(PathsEqualNormalized, ComparesAbsolutePathsByTheirNames) {
  EXPECT_EQ(normalized_path_text("/home//user/./game/"), "/home/user/game");
  EXPECT_EQ(normalized_path_text("/"), "/");
  EXPECT_TRUE(paths_equal_normalized("/home/user/game", "/home/user//game/"));
  // Names on this platform are case-sensitive, and '\' is part of a name here.
  EXPECT_FALSE(paths_equal_normalized("/home/User/game", "/home/user/game"));
  EXPECT_FALSE(paths_equal_normalized("/a\\b", "/a/b"));
  // Forms without a normalised text never compare equal, not even with themselves.
  EXPECT_FALSE(paths_equal_normalized("relative/game", "relative/game"));
  EXPECT_FALSE(paths_equal_normalized("/home/../home", "/home/../home"));
  EXPECT_EQ(normalized_path_text("/a/.."), std::nullopt);
}

TEST(PathDisplayText, ForwardSlashesAndReplacementCharacters) {
  EXPECT_EQ(path_display_text("assets\\maps\\level.tscn"), "assets/maps/level.tscn");
  EXPECT_EQ(path_display_text("caf\xc3\xa9/x"), "caf\xc3\xa9/x");
  EXPECT_EQ(path_display_text("bad\xff\\x"), "bad\xef\xbf\xbd/x");
  EXPECT_EQ(path_display_text("cut\xe2\x82"), "cut\xef\xbf\xbd");
}

TEST(Utf16UnitCount, CountsSurrogatePairsTwice) {
  EXPECT_EQ(utf16_unit_count("abc"), 3u);
  EXPECT_EQ(utf16_unit_count("\xc3\xa9"), 1u);
  EXPECT_EQ(utf16_unit_count("\xf0\x9f\x98\x80"), 2u);
}

}  // namespace
}  // namespace quillory::path_policy
