// Folder and file authorities: canonical absolute paths only, two opens that agree, one name
// and the process's own user for files.

#include "path_policy/authority.h"

#include "bind_fixture.h"

namespace quillory::path_policy {
namespace {

using namespace bind_testing;

class Authority : public BindFolder {};

TEST_F(Authority, AFolderAuthorityKeepsTheGivenCanonicalPath) {
  const std::string path = project_path().string();
  auto authority = open_project_authority(path);
  ASSERT_TRUE(authority) << error_of(authority);
  EXPECT_EQ(authority->path(), path);
  EXPECT_EQ(authority->identity(), root().identity());

  auto trailing = open_project_authority(path + "/");
  ASSERT_TRUE(trailing) << error_of(trailing);
  EXPECT_EQ(trailing->path(), path + "/");
}

TEST_F(Authority, AFolderPathThatIsNotExactlyTheFolderIsRefused) {
  fs::create_directory_symlink(project_path(), base_ / "link");
  write_file("file.txt", "x");
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"relative/folder", "project_authority_path_not_absolute"},
      {(base_ / "link").string(), "project_authority_path_not_canonical"},
      {(project_path() / ".." / "project").string(), "project_authority_path_not_canonical"},
      {(base_ / "missing").string(), "project_authority_unavailable:" + system_text(platform::errors::no_entry)},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(open_project_authority(c.path)), c.expected) << c.path;

  // A file is walked like a folder and refused by the walk itself.
  EXPECT_EQ(error_of(open_project_authority(at("file.txt").string()))
                .rfind("project_authority_identity_type_changed:project_root_component_open_failed:", 0),
            0u);
}

TEST_F(Authority, AFileAuthorityOpensOneNamedFileOfTheProcesssUser) {
  write_file("notes/brief.txt", "hello");
  auto stream = open_project_file_authority(at("notes/brief.txt").string());
  ASSERT_TRUE(stream) << error_of(stream);
  EXPECT_EQ(stream->links, 1u);
  EXPECT_EQ(stream->size, 5u);
  EXPECT_TRUE(stream->handle.valid());
}

TEST_F(Authority, AFileAuthorityRefusesLinksSecondNamesOtherOwnersAndBadNames) {
  write_file("notes/one.txt", "1");
  fs::create_hard_link(at("notes/one.txt"), at("notes/one-again.txt"));
  write_file("notes/theirs.txt", "2");
  ASSERT_TRUE(test_support::change_owner(at("notes/theirs.txt"), other_uid));
  write_file("notes/plain.txt", "3");
  fs::create_symlink("plain.txt", at("notes/link.txt"));
  fs::create_directory_symlink(at("notes"), base_ / "notes-link");

  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"notes/plain.txt", "project_file_authority_path_not_absolute"},
      {"/", "project_file_authority_path_invalid"},
      {at("notes/dotted.").string(), "project_file_authority_path_invalid"},
      {at("notes/back\\slash").string(), "project_file_authority_path_invalid"},
      {(base_ / "notes-link" / "plain.txt").string(), "project_file_authority_parent_not_canonical"},
      {(base_ / "gone" / "plain.txt").string(),
       "project_file_authority_parent_unavailable:" + system_text(platform::errors::no_entry)},
      {at("notes/one.txt").string(), "project_rooted_stream_read_identity_invalid"},
      {at("notes/theirs.txt").string(), "project_file_authority_identity_invalid"},
      {at("notes/link.txt").string(), "project_path_not_plain_file"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(open_project_file_authority(c.path)), c.expected) << c.path;
}

}  // namespace
}  // namespace quillory::path_policy
