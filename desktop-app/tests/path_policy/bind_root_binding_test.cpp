// Root binding, the link-resolving open, reopening a selected folder and folder creation that
// waits for its parent, on real folders and links.

#include "path_policy/root_binding.h"

#include "bind_fixture.h"
#include "path_policy/authority.h"

namespace quillory::path_policy {
namespace {

using namespace bind_testing;
using namespace std::chrono_literals;

class RootBinding : public BindFolder {};

TEST_F(RootBinding, HoldsWhileThePathStillLeadsToTheHeldFolder) {
  EXPECT_TRUE(verify_project_root_binding(root()));

  auto changed = root_with_identity(root(), FilesystemIdentity::unix_variant(1, 2));
  EXPECT_EQ(error_of(verify_project_root_binding(changed)), "project_root_binding_held_changed");

  // The folder moves away: the held descriptor still names it, but its path leads nowhere.
  fs::rename(project_path(), base_ / "moved");
  EXPECT_EQ(error_of(verify_project_root_binding(root())), "project_root_binding_path_unavailable");
  // Another folder now sits at the path.
  fs::create_directory(project_path());
  EXPECT_EQ(error_of(verify_project_root_binding(root())), "project_root_binding_path_changed");
}

TEST_F(RootBinding, AFolderReachedThroughALinkOpensOnlyByTheResolvingForm) {
  fs::create_directories(base_ / "real" / "game");
  fs::create_directory_symlink(base_ / "real", base_ / "link");
  const std::string through_link = (base_ / "link" / "game").string();
  const std::string real = (base_ / "real" / "game").string();

  // Every other open refuses the link.
  EXPECT_EQ(error_of(open_project_root(through_link)).rfind("project_root_component_open_failed:", 0), 0u);
  EXPECT_EQ(error_of(open_project_authority(through_link)), "project_authority_path_not_canonical");
  auto real_root = open_project_root(real);
  ASSERT_TRUE(real_root) << error_of(real_root);
  EXPECT_EQ(error_of(open_selected_folder_root(through_link, real_root->identity()))
                .rfind("selected_folder_identity_unavailable:project_root_component_open_failed:", 0),
            0u);

  auto resolved = open_project_root_resolving_links(through_link);
  ASSERT_TRUE(resolved) << error_of(resolved);
  EXPECT_EQ(resolved->identity, real_root->identity());
  EXPECT_EQ(resolved->final_path, real);
  EXPECT_EQ(resolved->link_target_text, real);

  // The path itself may be the link.
  fs::create_directory_symlink(base_ / "real" / "game", base_ / "direct");
  auto direct = open_project_root_resolving_links_identity((base_ / "direct").string());
  ASSERT_TRUE(direct) << error_of(direct);
  EXPECT_EQ(direct->identity, real_root->identity());

  // Without a link the plain open answers, text and all.
  auto plain = open_project_root_resolving_links(real);
  ASSERT_TRUE(plain) << error_of(plain);
  EXPECT_EQ(plain->link_target_text, std::nullopt);
  const std::string missing = (base_ / "real" / "missing").string();
  EXPECT_EQ(error_of(open_project_root_resolving_links(missing)), error_of(open_project_root(missing)));
}

TEST_F(RootBinding, ABrokenLinkOnThePathCannotBeResolved) {
  fs::create_directory_symlink(base_ / "nowhere", base_ / "broken");
  EXPECT_EQ(error_of(open_project_root_resolving_links((base_ / "broken" / "game").string())),
            "project_link_target_unavailable:" + system_text(platform::errors::no_entry));
}

TEST_F(RootBinding, ASelectedFolderIsReopenedOnlyWhileItIsTheSameFolder) {
  const std::string path = project_path().string();
  auto selected = open_selected_folder_root(path, root().identity());
  ASSERT_TRUE(selected) << error_of(selected);
  EXPECT_EQ(*selected, path);

  // Replaced between the choice and the open.
  fs::rename(project_path(), base_ / "old");
  fs::create_directory(project_path());
  EXPECT_EQ(error_of(open_selected_folder_root(path, root().identity())), "selected_folder_identity_changed");

  fs::remove(project_path());
  EXPECT_EQ(error_of(open_selected_folder_root(path, root().identity()))
                .rfind("selected_folder_identity_unavailable:project_root_component_open_failed:", 0),
            0u);
}

TEST_F(RootBinding, CreateDirWithWaitWaitsOnlyWhileTheParentExists) {
  const std::string parent = project_path().string();
  const std::string folder = (project_path() / "new").string();

  auto made = create_dir_with_wait(folder, parent, 1s);
  ASSERT_TRUE(made);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(create_dir_with_wait(folder, parent, 1s));  // already there: made by someone else
  EXPECT_TRUE(clock_.sleeps().empty());

  auto orphan = create_dir_with_wait((base_ / "gone" / "new").string(), (base_ / "gone").string(), 1s);
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().error.kind(), platform::ErrorClass::not_found);
  EXPECT_TRUE(clock_.sleeps().empty());

  // The parent is still being filled in: "not found" three times, then the folder is made.
  platform::inject_fault(platform::FaultPoint::make_directory, platform::errors::no_entry, 3);
  auto waited = create_dir_with_wait((project_path() / "late").string(), parent, 1s);
  ASSERT_TRUE(waited);
  EXPECT_EQ(*waited, 140ms);
  EXPECT_EQ(clock_.sleeps(), (std::vector<std::chrono::milliseconds>{20ms, 40ms, 80ms}));

  // Never past the deadline.
  platform::inject_fault(platform::FaultPoint::make_directory, platform::errors::no_entry, 100);
  auto late = create_dir_with_wait((project_path() / "later").string(), parent, 100ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().elapsed, 100ms);
  EXPECT_EQ(clock_.total_slept(), 240ms);
}

}  // namespace
}  // namespace quillory::path_policy
