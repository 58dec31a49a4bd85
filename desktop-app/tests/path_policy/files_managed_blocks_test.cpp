// The managed ignore and attribute blocks: the merge and removal texts, the prefixed patterns
// checked by real git, and the idempotent writes into project and git folder files.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "files_fixture.h"
#include "git/managed_block.h"
#include "native/git_folder.h"
#include "path_policy/managed_git_blocks.h"
#include "path_policy/scan.h"

namespace quillory::path_policy {
namespace {

using files_testing::FilesFolder;
using folder_testing::error_of;
namespace fs = std::filesystem;

const std::vector<std::string> kBlock = {"# Quillory: begin", "x", "# Quillory: end"};

TEST(ManagedBlockText, MergeTable) {
  const std::string block = "# Quillory: begin\nx\n# Quillory: end\n";
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"empty", "", block},
      {"rule without line end", "rule", "rule\n\n" + block},
      {"rule with line end", "rule\n", "rule\n\n" + block},
      {"blank last line", "rule\n\n", "rule\n\n" + block},
      {"crlf kept", "a\r\nb\r\n", "a\r\nb\r\n\r\n# Quillory: begin\r\nx\r\n# Quillory: end\r\n"},
      {"two blocks: the last is replaced",
       "# Quillory: begin\nold1\n# Quillory: end\nmid\n# Quillory: begin\nold2\n# Quillory: end\ntail\n",
       "# Quillory: begin\nold1\n# Quillory: end\nmid\n" + block + "tail\n"},
      {"stray end marker stays", "rule\n# Quillory: end\n", "rule\n# Quillory: end\n\n" + block},
      {"end marker as first line", "# Quillory: end\nrule\n", "# Quillory: end\nrule\n\n" + block},
      {"indented markers", "  # Quillory: begin  \nold\n\t# Quillory: end \nafter\n", block + "after\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(git::merge_managed_block(c.before, kBlock), c.after) << c.name;
    EXPECT_EQ(git::merge_managed_block(c.after, kBlock), c.after) << c.name << " (second merge)";
  }
}

TEST(ManagedBlockText, RemovalTable) {
  struct Case {
    std::string before;
    std::optional<std::string> after;
  };
  const std::vector<Case> cases = {
      {"keep\n\n# Quillory: begin\nx\n# Quillory: end\n", "keep\n"},
      {"# Quillory: begin\nx\n# Quillory: end\n", ""},
      {"a\r\n\r\n# Quillory: begin\r\nx\r\n# Quillory: end\r\nb\r\n", "a\r\nb\r\n"},
      {"no block\n", std::nullopt},
      {"# Quillory: end\n", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(native::remove_managed_block_text(c.before, "# Quillory: begin", "# Quillory: end"), c.after)
        << c.before;
  }
}

TEST(ManagedBlockText, PrefixedPatterns) {
  struct Case {
    const char* pattern;
    const char* prefix;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"/addons/quillory_editor/", "game/", "/game/addons/quillory_editor/"},
      {"!/addons/quillory_rooms/godotsteam/**", "game/", "!/game/addons/quillory_rooms/godotsteam/**"},
      {"*.tmp", "game/", "*.tmp"},
      {"", "game/", ""},
      {"!", "game/", "!"},
      {"/a", "", "/a"},
      {"/a", "My [Game]/", "/My \\[Game\\]/a"},
      {"/a", "w*?\\/", "/w\\*\\?\\\\/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(prefix_anchored_pattern(c.pattern, c.prefix), c.expected) << c.pattern;

  EXPECT_EQ(prefix_attribute_lines(managed_attribute_lines(), "My Game/")[3],
            "\"/My Game/project.godot\" filter=quillory-project");
  EXPECT_EQ(prefix_attribute_lines({"/p a=b", "nospace", "# c d", "p x"}, "My \"G\" x/"),
            (std::vector<std::string>{"\"/My \\\"G\\\" x/p\" a=b", "nospace", "# c d", "p x"}));
  EXPECT_EQ(prefix_ignore_lines({"# /keep", "/a/"}, "My Game/"), (std::vector<std::string>{"# /keep", "/My Game/a/"}));
}

TEST(ManagedBlockText, IgnoreBlockComposition) {
  std::vector<std::string> made = managed_ignore_lines(true, true);
  EXPECT_EQ(made.front(), "# Quillory: begin");
  EXPECT_EQ(made.back(), "# Quillory: end");
  EXPECT_NE(std::find(made.begin(), made.end(), "!/addons/quillory_rooms/godotsteam/**"), made.end());
  std::vector<std::string> kept(made.end() - 8, made.end() - 1);
  EXPECT_EQ(kept, (std::vector<std::string>{"!/.quillory/app-addons.json", "!/.quillory/assets/",
                                            "!/.quillory/generated-world.json", "!/.quillory/library-imports.json",
                                            "!/.quillory/music.json", "!/.quillory/project-identity.json",
                                            "!/.quillory/received-play.json"}));
  std::vector<std::string> other = managed_ignore_lines(false, false);
  EXPECT_EQ(std::vector<std::string>(other.begin() + 6, other.end()),
            (std::vector<std::string>{"/addons/quillory_rooms/", "/stage_generated/",
                                      "# This machine's state. The records a clone needs are kept:", "/.quillory/*",
                                      "!/.quillory/assets/", "!/.quillory/library-imports.json",
                                      "!/.quillory/music.json", "# Quillory: end"}));
  EXPECT_EQ(managed_ignore_lines(false, true)[6], "/addons/quillory_rooms/*");
}

TEST(ManagedBlockText, SteamScripts) {
  EXPECT_TRUE(git::script_uses_steam("var peer = SteamMultiplayerPeer.new()"));
  EXPECT_TRUE(git::script_uses_steam("Engine.get_singleton(\"Steam\")"));
  EXPECT_TRUE(git::script_uses_steam("\tSteam.steamInit()"));
  EXPECT_FALSE(git::script_uses_steam("MySteam.x = 1"));
}

class ManagedBlocks : public FilesFolder {
 protected:
  void write_additions() {
    write_file(".quillory/added.json",
               R"({"schemaVersion":"quillory.projectAdditions.v1","paths":["a.txt"],"settings":[],"blocks":[],"kept":7})");
  }
  nlohmann::json additions() {
    auto parsed = common::parse_json_strict(read_file(".quillory/added.json"));
    EXPECT_TRUE(parsed);
    return parsed ? *parsed : nlohmann::json();
  }
};

TEST_F(ManagedBlocks, ProjectFileWrittenOnceAndRecordedOnce) {
  write_additions();
  write_file(".gitignore", "*.log");
  const std::vector<std::string> lines = managed_ignore_lines(true, false);
  auto first = write_managed_block_in_project(root(), ".gitignore", "git_ignore", lines, git_services_);
  ASSERT_TRUE(first) << error_of(first);
  EXPECT_TRUE(*first);
  EXPECT_TRUE(read_file(".gitignore").starts_with("*.log\n\n# Quillory: begin\n"));
  auto second = write_managed_block_in_project(root(), ".gitignore", "git_ignore", lines, git_services_);
  ASSERT_TRUE(second) << error_of(second);
  EXPECT_FALSE(*second);
  nlohmann::json record = additions();
  EXPECT_EQ(record["blocks"], nlohmann::json::parse(
                                  R"([{"file":".gitignore","begin":"# Quillory: begin","end":"# Quillory: end"}])"));
  EXPECT_EQ(record["paths"], nlohmann::json::parse(R"(["a.txt"])"));
  EXPECT_EQ(record["kept"], 7);
}

TEST_F(ManagedBlocks, ProjectFileErrors) {
  write_file(".gitignore", std::string("\xff\xfe", 2));
  EXPECT_EQ(error_of(write_managed_block_in_project(root(), ".gitignore", "git_ignore", kBlock, git_services_)),
            "git_ignore_not_utf8");
  write_file(".gitattributes", std::string(1048577, 'a'));
  EXPECT_TRUE(error_of(write_managed_block_in_project(root(), ".gitattributes", "git_attributes", kBlock,
                                                      git_services_))
                  .starts_with("git_attributes_unreadable:"));
}

TEST_F(ManagedBlocks, RemovalMovesTheBlockOutAndDropsItsEntry) {
  write_additions();
  ASSERT_TRUE(write_managed_block_in_project(root(), ".gitattributes", "git_attributes", managed_attribute_lines(),
                                             git_services_));
  write_file(".gitignore", "keep\n\n# Quillory: begin\nx\n# Quillory: end\n");
  ASSERT_TRUE(remove_managed_block_from_project(root(), ".gitattributes", git_services_));
  ASSERT_TRUE(remove_managed_block_from_project(root(), ".gitignore", git_services_));
  EXPECT_FALSE(fs::exists(at(".gitattributes")));
  EXPECT_EQ(read_file(".gitignore"), "keep\n");
  EXPECT_EQ(additions()["blocks"], nlohmann::json::array());
  EXPECT_TRUE(remove_managed_block_from_project(root(), ".gitignore", git_services_));
}

TEST_F(ManagedBlocks, GitFolderBlocksMatchOnlyTheirOwnFolder) {
  const fs::path repo = base_ / "repo";
  init_repository(repo);
  const fs::path game = repo / "My [Game]";
  const fs::path lookalike = repo / "My G";
  for (const fs::path& folder : {game, lookalike}) {
    write_path(folder / "addons/quillory_editor/plugin.cfg", "x");
    write_path(folder / "project.godot", "config_version=5\n");
  }
  write_path(game / ".quillory/added.json",
             R"({"schemaVersion":"quillory.projectAdditions.v1","paths":[],"settings":[],"blocks":[]})");
  auto opened = open_project_root(game.string());
  ASSERT_TRUE(opened) << error_of(opened);
  std::optional<std::string> prefix = repository_relative_prefix(opened->path());
  ASSERT_EQ(prefix, std::optional<std::string>("My [Game]/"));

  for (int run = 0; run < 2; ++run) {
    auto exclude = write_managed_block_in_git_dir(*opened, ".git/info/exclude", "git_ignore",
                                                  prefix_ignore_lines(managed_ignore_lines(false, false), *prefix),
                                                  git_services_);
    auto attributes = write_managed_block_in_git_dir(*opened, ".git/info/attributes", "git_attributes",
                                                     prefix_attribute_lines(managed_attribute_lines(), *prefix),
                                                     git_services_);
    ASSERT_TRUE(exclude) << error_of(exclude);
    ASSERT_TRUE(attributes) << error_of(attributes);
    EXPECT_EQ(*exclude, run == 0);
    EXPECT_EQ(*attributes, run == 0);
  }
  EXPECT_EQ(names_in(repo / ".git/info"), (std::vector<std::string>{"attributes", "exclude"}));
  nlohmann::json record = *common::parse_json_strict(read_path(game / ".quillory/added.json"));
  EXPECT_EQ(record["blocks"].size(), 2U);

  EXPECT_EQ(git_in(repo, {"check-ignore", "My [Game]/addons/quillory_editor/plugin.cfg"}),
            "My [Game]/addons/quillory_editor/plugin.cfg\n");
  EXPECT_FALSE(git::run_git(repo.string(), {"check-ignore", "My G/addons/quillory_editor/plugin.cfg"}));
  EXPECT_EQ(git_in(repo, {"check-attr", "filter", "--", "My [Game]/project.godot", "My G/project.godot"}),
            "My [Game]/project.godot: filter: quillory-project\nMy G/project.godot: filter: unspecified\n");
}

TEST_F(ManagedBlocks, GitFolderWithoutRepository) {
  EXPECT_EQ(error_of(write_managed_block_in_git_dir(root(), ".git/info/exclude", "git_ignore", kBlock, git_services_)),
            "git_ignore_no_repository");
  EXPECT_EQ(repository_relative_prefix(root().path()), std::nullopt);
}

TEST_F(ManagedBlocks, LinkedWorkTreeUsesTheCommonGitFolder) {
  const fs::path repo = base_ / "main";
  init_repository(repo);
  write_path(repo / "f", "x");
  git_in(repo, {"add", "f"});
  git_in(repo, {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "m"});
  const fs::path linked = base_ / "linked";
  git_in(repo, {"worktree", "add", "-q", linked.string()});
  EXPECT_EQ(native::find_git_dir(linked.string()), (repo / ".git").string());
  EXPECT_EQ(native::resolve_git_dir_path(linked.string(), ".git/info/exclude"), (repo / ".git/info/exclude").string());
  EXPECT_EQ(repository_relative_prefix(linked.string()), std::optional<std::string>(""));
}

TEST_F(ManagedBlocks, SteamScanSkipsTheProgramsOwnFolders) {
  write_file("addons/quillory_rooms/net.gd", "Steam.run()");
  write_file(".godot/x.gd", "Steam.run()");
  write_file("scripts/main.gd", "print(1)");
  auto listing = project_rooted_scan_unlimited(root());
  ASSERT_TRUE(listing);
  EXPECT_FALSE(project_scripts_use_steam(*listing, root(), git_services_));
  write_file("scripts/lobby.cs", "Steam.Init();");
  listing = project_rooted_scan_unlimited(root());
  ASSERT_TRUE(listing);
  EXPECT_TRUE(project_scripts_use_steam(*listing, root(), git_services_));
}

}  // namespace
}  // namespace quillory::path_policy
