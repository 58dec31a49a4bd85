#include "path_policy/root_by_components.h"

#include <cstdlib>

#include "platform/file_facts.h"
#include "primitives_fixture.h"

namespace quillory::path_policy {
namespace {

using namespace primitives_testing;
using std::chrono::milliseconds;

// Sets an environment variable for one test and restores its absence afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedVariable() { ::unsetenv(name_); }

 private:
  const char* name_;
};

class RootByComponents : public PrimitivesFolder {
 protected:
  std::string path(std::string_view relative) const { return at(relative).string(); }
  // How many names the walk to `relative` beneath the project opens.
  std::size_t depth(std::string_view relative) const {
    std::size_t names = 0;
    for (const auto& part : fs::path(path(relative)).relative_path()) names += part.empty() ? 0 : 1;
    return names;
  }
};

TEST_F(RootByComponents, OpensTheFolderThroughPlainFoldersOnly) {
  auto opened = open_project_root_by_components(project_path().string() + "//./");
  ASSERT_TRUE(opened) << opened.error().text();
  auto facts = platform::read_file_facts(opened->get());
  EXPECT_EQ(FilesystemIdentity::unix_variant(facts->volume_id, facts->inode), root().identity());

  auto top = open_project_root_by_components("/");
  ASSERT_TRUE(top) << top.error().text();
  auto slash = platform::open_absolute_directory("/");
  ASSERT_TRUE(slash);
  EXPECT_EQ(platform::read_file_facts(top->get())->inode, platform::read_file_facts(slash->get())->inode);
  EXPECT_TRUE(clock_.sleeps().empty());
}

TEST_F(RootByComponents, LexicalRefusalsComeBeforeAnyOpen) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "project_root_path_not_absolute"},
      {"relative/game", "project_root_lexical_component_invalid"},
      {".", "project_root_lexical_component_invalid"},
      {"/home/../etc", "project_root_lexical_component_invalid"},
      {"/missing-dir/x/..", "project_root_lexical_component_invalid"},
      {"/missing-dir/name./x", "project_root_windows_component_invalid"},
      {"/missing-dir/name /x", "project_root_windows_component_invalid"},
      {"/missing-dir/a:b", "project_root_windows_component_invalid"},
      {"/missing-dir/a\\b", "project_root_windows_component_invalid"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(error_of(open_project_root_by_components(text)), error) << text;
}

TEST_F(RootByComponents, ALinkOrAFileOnTheWayFailsTheOpen) {
  fs::create_directories(at("real/inner"));
  fs::create_directory_symlink(at("real"), at("link"));
  write_file("file", "x");
  auto through_link = open_project_root_by_components(path("link/inner"));
  EXPECT_EQ(error_of(through_link).rfind("project_root_component_open_failed:" + system_text(platform::errors::loop) +
                                             " at component " + std::to_string(depth("link")) + " of " +
                                             std::to_string(depth("link/inner")) + " underOneDrive=false after ",
                                         0),
            0u)
      << error_of(through_link);
  auto through_file = open_project_root_by_components(path("file/inner"));
  EXPECT_EQ(error_of(through_file).rfind("project_root_component_open_failed:" + system_text(platform::errors::not_dir), 0),
            0u)
      << error_of(through_file);
}

TEST_F(RootByComponents, AMissingFolderFailsAtOnceAndAListedOneIsWaitedFor) {
  auto missing = open_project_root_by_components(path("gone/deeper"));
  EXPECT_EQ(error_of(missing), "project_root_component_open_failed:" + system_text(platform::errors::no_entry) +
                                   " at component " + std::to_string(depth("gone")) + " of " +
                                   std::to_string(depth("gone/deeper")) + " underOneDrive=false after 0 ms");
  EXPECT_TRUE(clock_.sleeps().empty());

  // Listed, but its open still finds nothing for a while (a folder being synchronised).
  fs::create_directory(at("syncing"));
  platform::inject_fault(platform::FaultPoint::open, platform::errors::no_entry, 3, 0, "syncing");
  auto waited = open_project_root_by_components(path("syncing"));
  EXPECT_TRUE(waited) << error_of(waited);
  EXPECT_EQ(clock_.sleeps(), (std::vector<milliseconds>{milliseconds(20), milliseconds(40), milliseconds(80)}));

  platform::inject_fault(platform::FaultPoint::open, platform::errors::no_entry, 1000, 0, "syncing");
  auto gave_up = open_project_root_by_components(path("syncing"));
  EXPECT_NE(error_of(gave_up).find(" after 12000 ms"), std::string::npos) << error_of(gave_up);
}

TEST_F(RootByComponents, OneDriveFolderAndWhatLiesBeneathIt) {
  ScopedVariable variable("OneDriveCommercial", project_path().string() + "/Cloud");
  EXPECT_TRUE(is_under_onedrive_folder(path("Cloud")));
  EXPECT_TRUE(is_under_onedrive_folder(path("Cloud/game")));
  EXPECT_FALSE(is_under_onedrive_folder(path("CloudGames")));
  EXPECT_FALSE(is_under_onedrive_folder(path("cloud/game")));
  EXPECT_FALSE(is_under_onedrive_folder(project_path().string()));
  fs::create_directory(at("Cloud"));
  EXPECT_NE(error_of(open_project_root_by_components(path("Cloud/missing"))).find(" underOneDrive=true after "),
            std::string::npos);
}

}  // namespace
}  // namespace quillory::path_policy
