// The project.godot clean filter under real git: what it leaves of the editor plugin list, the
// configuration that names it, and a repository's own script in the work tree never run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.h"
#include "files_fixture.h"
#include "path_policy/managed_git_blocks.h"
#include "path_policy/project_godot_filter.h"

namespace quillory::path_policy {
namespace {

using files_testing::FilesFolder;
using folder_testing::error_of;
namespace fs = std::filesystem;

constexpr const char* kAdditionsWithoutOwnList =
    R"({"schemaVersion":"quillory.projectAdditions.v1","paths":[],"settings":[],"blocks":[]})";
constexpr const char* kAdditionsWithOwnList =
    R"({"schemaVersion":"quillory.projectAdditions.v1","paths":[],"blocks":[],"settings":[)"
    R"json({"file":"project.godot","section":"editor_plugins","key":"enabled","before":"PackedStringArray()"}]})json";

class CleanFilter : public FilesFolder {
 protected:
  // A repository with the game in "game/", its attribute block in the git folder.
  ProjectRoot make_game(const fs::path& repo, const char* additions) {
    init_repository(repo);
    const fs::path game = repo / "game";
    write_path(game / ".quillory/added.json", additions);
    auto opened = open_project_root(game.string());
    EXPECT_TRUE(opened) << error_of(opened);
    auto prefix = repository_relative_prefix(opened->path());
    EXPECT_TRUE(prefix);
    auto attributes = write_managed_block_in_git_dir(*opened, ".git/info/attributes", "git_attributes",
                                                     prefix_attribute_lines(managed_attribute_lines(), *prefix),
                                                     git_services_);
    EXPECT_TRUE(attributes) << error_of(attributes);
    return std::move(*opened);
  }

  // What git stages for the game's project.godot.
  std::string staged(const fs::path& repo, std::string_view text) {
    write_path(repo / "game/project.godot", text);
    git_in(repo, {"add", "game/project.godot"});
    return git_in(repo, {"show", ":game/project.godot"});
  }
};

TEST_F(CleanFilter, StagesTheFileWithoutTheProgramsPluginEntries) {
  const std::string app_only =
      "[application]\nx=1\n\n[editor_plugins]\n\nenabled=PackedStringArray(\"res://addons/quillory_editor/"
      "plugin.cfg\")\n\n[rendering]\ny=2\n";
  struct Case {
    const char* name;
    const char* additions;
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"mixed list", kAdditionsWithoutOwnList,
       "[application]\nconfig/name=\"x\"\n\n[editor_plugins]\n\nenabled=PackedStringArray(\"res://addons/"
       "quillory_editor/plugin.cfg\", \"res://addons/other/plugin.cfg\")\n",
       "[application]\nconfig/name=\"x\"\n\n[editor_plugins]\n\nenabled=PackedStringArray(\"res://addons/other/"
       "plugin.cfg\")\n"},
      {"only item", kAdditionsWithoutOwnList, app_only, "[application]\nx=1\n\n[rendering]\ny=2\n"},
      {"only item, own list kept", kAdditionsWithOwnList, app_only,
       "[application]\nx=1\n\n[editor_plugins]\n\nenabled=PackedStringArray()\n\n[rendering]\ny=2\n"},
      {"only item at the end", kAdditionsWithoutOwnList,
       "a=1\n\n[editor_plugins]\nenabled=PackedStringArray(\"res://addons/quillory_editor/p.cfg\")\r\n", "a=1\n"},
      {"no section", kAdditionsWithoutOwnList, "a=1\r\n\r\n[x]\r\nb=PackedStringArray(\"res://addons/quillory_editor/p\")",
       "a=1\r\n\r\n[x]\r\nb=PackedStringArray(\"res://addons/quillory_editor/p\")"},
      {"no item of the program", kAdditionsWithoutOwnList,
       "[editor_plugins]\r\n\r\nenabled=PackedStringArray(\"res://addons/other/p.cfg\")\r\n  \r\n",
       "[editor_plugins]\r\n\r\nenabled=PackedStringArray(\"res://addons/other/p.cfg\")\r\n  \r\n"},
  };
  int index = 0;
  for (const Case& c : cases) {
    const fs::path repo = base_ / ("repo" + std::to_string(index++));
    ProjectRoot game = make_game(repo, c.additions);
    auto laid = lay_down_project_godot_filter(game, git_services_);
    ASSERT_TRUE(laid) << c.name << ": " << error_of(laid);
    EXPECT_EQ(staged(repo, c.input), c.expected) << c.name;
  }
}

TEST_F(CleanFilter, ScriptLivesInTheGitFolderAndIsConfiguredOnce) {
  const fs::path repo = base_ / "repo";
  ProjectRoot game = make_game(repo, kAdditionsWithoutOwnList);
  // An earlier form of the program sourced a script from the work tree.
  git_in(repo, {"config", "--local", "filter.quillory-project.clean",
                "if [ -f 'game/.quillory/git-filter-project-godot.sh' ]; then . "
                "'game/.quillory/git-filter-project-godot.sh'; else cat; fi"});
  ASSERT_TRUE(lay_down_project_godot_filter(game, git_services_));
  const std::string script_path = (repo / ".git/quillory/filter-project-godot.sh").string();
  EXPECT_EQ(read_path(script_path), project_godot_filter_script(false));
  EXPECT_FALSE(fs::exists(repo / "game/.quillory/git-filter-project-godot.sh"));
  EXPECT_EQ(git_in(repo, {"config", "--local", "--get-all", "filter.quillory-project.clean"}),
            project_godot_clean_command(script_path) + "\n");
  nlohmann::json record = *common::parse_json_strict(read_path(repo / "game/.quillory/added.json"));
  EXPECT_EQ(record["settings"], nlohmann::json::parse(R"([{"file":".git/config","section":"filter.quillory-project",)"
                                                      R"("key":"clean","before":null}])"));

  int git_runs = 0;
  GitBlockServices counting = git_services_;
  counting.run_git = [&](std::string_view folder, const std::vector<std::string>& arguments) {
    ++git_runs;
    return git_services_.run_git(folder, arguments);
  };
  ASSERT_TRUE(lay_down_project_godot_filter(game, counting));
  EXPECT_EQ(git_runs, 0);
}

TEST_F(CleanFilter, CommandQuotesSingleQuotes) {
  EXPECT_EQ(project_godot_clean_command("/r/Bob's/.git/quillory/filter-project-godot.sh"),
            "if [ -f '/r/Bob'\\''s/.git/quillory/filter-project-godot.sh' ]; then . "
            "'/r/Bob'\\''s/.git/quillory/filter-project-godot.sh'; else cat; fi");
}

TEST_F(CleanFilter, TrackedWorkTreeScriptIsNeverRun) {
  const fs::path repo = base_ / "Bob's repo";
  init_repository(repo);
  const fs::path marker = base_ / "hostile-ran";
  write_path(repo / ".quillory/git-filter-project-godot.sh", "touch '" + marker.string() + "'\ncat\n");
  write_path(repo / ".gitattributes", "/project.godot filter=quillory-project\n");
  write_path(repo / "project.godot", "[application]\n");
  git_in(repo, {"add", "."});
  git_in(repo, {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "hostile"});

  auto opened = open_project_root(repo.string());
  ASSERT_TRUE(opened) << error_of(opened);
  ASSERT_TRUE(write_managed_block_in_project(*opened, ".gitattributes", "git_attributes", managed_attribute_lines(),
                                             git_services_));
  ASSERT_TRUE(lay_down_project_godot_filter(*opened, git_services_));
  write_path(repo / "project.godot",
             "[editor_plugins]\nenabled=PackedStringArray(\"res://addons/quillory_editor/plugin.cfg\", \"x\")\n");
  git_in(repo, {"add", "project.godot"});
  git_in(repo, {"status", "--porcelain"});
  git_in(repo, {"diff", "HEAD"});
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(git_in(repo, {"show", ":project.godot"}), "[editor_plugins]\nenabled=PackedStringArray(\"x\")\n");
}

TEST_F(CleanFilter, NoRepository) {
  EXPECT_EQ(error_of(configure_project_godot_filter(root(), git_services_)), "project_godot_filter_no_repository");
  EXPECT_EQ(error_of(lay_down_project_godot_filter(root(), git_services_)), "project_godot_filter_no_repository");
  EXPECT_EQ(project_godot_filter_write_error("x").text(), "project_godot_filter_write_failed:x");
}

}  // namespace
}  // namespace quillory::path_policy
