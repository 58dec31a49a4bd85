// Private folders: made 0700 and owner-only, refused when their owner or mode is wrong, and the
// later proofs that a held private folder or file is still the one the program trusts.

#include "path_policy/private_directory.h"

#include "bind_fixture.h"
#include "path_policy/handle_checks.h"

namespace quillory::path_policy {
namespace {

using namespace bind_testing;

class PrivateDirectory : public BindFolder {};

TEST_F(PrivateDirectory, CreateModeMakesEveryMissingFolderOwnerOnly) {
  auto made = project_rooted_ensure_private_directory(root(), "a/b/c/turn", /*create=*/true);
  ASSERT_TRUE(made) << error_of(made);
  for (const char* path : {"a", "a/b", "a/b/c", "a/b/c/turn"}) EXPECT_EQ(mode_of(at(path)), 0700u) << path;
  EXPECT_EQ(made->path(), project_path().string() + "/a/b/c/turn");
  auto identity = read_handle_file_id(made->handle());
  ASSERT_TRUE(identity);
  EXPECT_EQ(made->identity(), *identity);
  EXPECT_TRUE(check_private_directory_authority(*made));

  // A private folder serves as a root of its own.
  auto nested = project_rooted_ensure_private_directory(*made, "inner", true);
  ASSERT_TRUE(nested) << error_of(nested);
  EXPECT_EQ(nested->path(), project_path().string() + "/a/b/c/turn/inner");

  // Opened again later by open mode, the folder passes.
  auto reopened = project_rooted_ensure_private_directory(root(), "a/b/c/turn");
  ASSERT_TRUE(reopened) << error_of(reopened);
  EXPECT_EQ(reopened->identity(), made->identity());
}

TEST_F(PrivateDirectory, CreateModeNeverTouchesAnExistingFolder) {
  fs::create_directory(at("jobs"));
  set_mode(at("jobs"), 0700);
  write_file("jobs/kept.json", "{}");
  EXPECT_EQ(error_of(project_rooted_ensure_private_directory(root(), "jobs", true)),
            "project_rooted_mkdir_exclusive_failed:" + system_text(platform::errors::exists));
  EXPECT_EQ(read_path(at("jobs/kept.json")), "{}");
  EXPECT_TRUE(project_rooted_ensure_private_directory(root(), "jobs", false));
}

TEST_F(PrivateDirectory, OpenModeRefusesMissingLinkedWidenedAndForeignFolders) {
  fs::create_directory(at("wide"));
  set_mode(at("wide"), 0750);
  fs::create_directory(at("theirs"));
  set_mode(at("theirs"), 0700);
  ASSERT_TRUE(test_support::change_owner(at("theirs"), other_uid));
  fs::create_directory(at("real"));
  set_mode(at("real"), 0700);
  fs::create_directory_symlink("real", at("linked"));
  write_file("file", "");
  set_mode(at("file"), 0600);

  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"missing", "project_rooted_private_directory_open_failed:" + system_text(platform::errors::no_entry)},
      {"missing/leaf", "project_parent_open_failed:" + system_text(platform::errors::no_entry)},
      {"linked", "project_rooted_private_directory_open_failed:" + system_text(platform::errors::loop)},
      {"file", "project_rooted_private_directory_open_failed:" + system_text(platform::errors::not_dir)},
      {"wide", "project_rooted_private_directory_identity_invalid"},
      {"theirs", "project_rooted_private_directory_identity_invalid"},
      {"../outside", "project_path_lexical_component_invalid"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(project_rooted_ensure_private_directory(root(), c.path, false)), c.expected) << c.path;
  }
  EXPECT_TRUE(fs::exists(at("wide")));  // open mode removes nothing
}

TEST_F(PrivateDirectory, AFolderThatFailsAfterItWasMadeIsRemovedAgain) {
  // The flush of the new folder fails: it is removed and its parent flushed.
  platform::inject_fault(platform::FaultPoint::sync, platform::errors::io);
  EXPECT_EQ(error_of(project_rooted_ensure_private_directory(root(), "jobs", true)),
            "project_rooted_private_directory_sync_failed:directory_flush_failed:" +
                system_text(platform::errors::io));
  EXPECT_FALSE(exists_as_itself(at("jobs")));
}

TEST_F(PrivateDirectory, TheDirectoryAuthorityNoticesAWiderModeAnotherPlaceOrAnotherOwner) {
  auto made = project_rooted_ensure_private_directory(root(), "chat-staging", true);
  ASSERT_TRUE(made) << error_of(made);

  set_mode(at("chat-staging"), 0755);
  EXPECT_EQ(error_of(check_private_directory_authority(*made)), "project_private_directory_authority_changed");
  set_mode(at("chat-staging"), 0700);
  EXPECT_TRUE(check_private_directory_authority(*made));

  ASSERT_TRUE(test_support::change_owner(at("chat-staging"), other_uid));
  EXPECT_EQ(error_of(check_private_directory_authority(*made)), "project_private_directory_authority_changed");
  ASSERT_TRUE(test_support::change_owner(at("chat-staging"), platform::current_user_id()));

  fs::rename(at("chat-staging"), at("elsewhere"));
  EXPECT_EQ(error_of(check_private_directory_authority(*made)), "project_private_directory_authority_changed");
  fs::rename(at("elsewhere"), at("chat-staging"));
  EXPECT_TRUE(check_private_directory_authority(*made));

  auto other = root_with_identity(*made, FilesystemIdentity::unix_variant(7, 7));
  EXPECT_EQ(error_of(check_private_directory_authority(other)), "project_private_directory_authority_changed");
}

TEST_F(PrivateDirectory, TheFileAuthorityRefusesASecondNameAnotherFileOrAWiderMode) {
  write_file("journal.secret", "key");
  set_mode(at("journal.secret"), 0600);
  auto folder = platform::open_absolute_directory(project_path().string());
  ASSERT_TRUE(folder);
  platform::OpenOptions read;
  auto file = platform::open_beneath(folder->get(), "journal.secret", read);
  ASSERT_TRUE(file);
  auto identity = read_handle_file_id(file->get());
  ASSERT_TRUE(identity);

  auto facts = check_private_file_authority(file->get(), *identity);
  ASSERT_TRUE(facts) << error_of(facts);
  EXPECT_EQ(facts->links, 1u);
  EXPECT_EQ(facts->size, 3u);

  constexpr std::string_view changed = "project_private_file_authority_changed";
  EXPECT_EQ(error_of(check_private_file_authority(file->get(), FilesystemIdentity::unix_variant(1, 1))), changed);

  fs::create_hard_link(at("journal.secret"), at("copy"));
  EXPECT_EQ(error_of(check_private_file_authority(file->get(), *identity)), changed);
  fs::remove(at("copy"));

  set_mode(at("journal.secret"), 0644);
  EXPECT_EQ(error_of(check_private_file_authority(file->get(), *identity)), changed);
  set_mode(at("journal.secret"), 0600);
  ASSERT_TRUE(test_support::change_owner(at("journal.secret"), other_uid));
  EXPECT_EQ(error_of(check_private_file_authority(file->get(), *identity)), changed);

  auto dir = platform::open_absolute_directory(project_path().string());
  EXPECT_EQ(error_of(check_private_file_authority(dir->get(), *identity)), "project_path_not_plain_file");
}

}  // namespace
}  // namespace quillory::path_policy
