#include "director/turn_attachments.h"

#include <gtest/gtest.h>

#include "common/digest.h"
#include "director/director_fixture.h"

namespace quillory::director {
namespace {

namespace fs = std::filesystem;
using testing::DirectorFolder;
using testing::error_of;

const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "pixels";

class TurnAttachmentsTest : public DirectorFolder {
 protected:
  // Source files live beside the game folder, which serves as the support root.
  AttachmentCandidate source(const std::string& relative, std::string_view bytes) const {
    write_file(base() / "src" / relative, bytes);
    return {(base() / "src" / relative).string()};
  }
  fs::path staging_root() const { return game_path() / "director-attachments-v1"; }
  common::Result<TurnAttachmentStaging> stage(std::string_view op, const std::vector<AttachmentCandidate>& list) {
    return stage_turn_attachments(game_path().string(), op, list);
  }
};

TEST_F(TurnAttachmentsTest, NoCandidatesStageNothingAndTheOperationIdIsNotLookedAt) {
  for (const char* op : {"op-1", "", "bad id"}) {
    auto staged = stage(op, {});
    ASSERT_TRUE(staged) << error_of(staged);
    EXPECT_TRUE(staged->attachments.empty());
    EXPECT_FALSE(staged->folder);
  }
  EXPECT_FALSE(fs::exists(staging_root()));
}

TEST_F(TurnAttachmentsTest, BadOperationIdsFailBeforeAnythingIsTouched) {
  const auto notes = source("notes.txt", "hello");
  for (const std::string& op : {std::string(129, 'a'), std::string(), std::string(".hidden"), std::string("a b"),
                               std::string("a/b"), std::string("..")}) {
    EXPECT_EQ(error_of(stage(op, {notes})), "director_attachment_staging_failed") << op;
  }
  EXPECT_FALSE(fs::exists(staging_root()));
  EXPECT_TRUE(stage(std::string(128, 'a'), {notes}));
}

TEST_F(TurnAttachmentsTest, DuplicateNamesAreNumberedOwnerOnlyAndHashed) {
  const auto first = source("a/notes.txt", "first");
  const auto second = source("b/notes.txt", "second");
  const auto picture = source("Shot.PNG", kPng);
  auto staged = stage("op_1.x", {first, second, picture});
  ASSERT_TRUE(staged) << error_of(staged);
  const fs::path folder = staging_root() / "op_1.x";
  ASSERT_EQ(staged->attachments.size(), 3u);
  const auto& list = staged->attachments;
  EXPECT_EQ(list[0].staged_path, (folder / "0-notes.txt").string());
  EXPECT_EQ(list[1].staged_path, (folder / "1-notes.txt").string());
  EXPECT_EQ(list[2].staged_path, (folder / "2-Shot.PNG").string());
  EXPECT_EQ(list[1].display_name, "notes.txt");
  EXPECT_EQ(list[1].sha256, common::sha256_hex("second"));
  EXPECT_EQ(list[1].byte_length, 6u);
  EXPECT_TRUE(list[0].is_text);
  EXPECT_FALSE(list[2].is_text);
  EXPECT_EQ(read_file(folder / "2-Shot.PNG"), kPng);
  EXPECT_EQ(permissions_of(staging_root()), fs::perms::owner_all);
  EXPECT_EQ(permissions_of(folder), fs::perms::owner_all);
  EXPECT_EQ(permissions_of(folder / "0-notes.txt"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(staged->folder_name, "op_1.x");

  // The same operation a second time fails; what the first staging wrote stays.
  EXPECT_EQ(error_of(stage("op_1.x", {first})), "director_attachment_staging_failed");
  EXPECT_EQ(read_file(folder / "0-notes.txt"), "first");

  // A second operation reuses the staging folder.
  EXPECT_TRUE(stage("op-2", {first}));
}

TEST_F(TurnAttachmentsTest, PlantedLinksAreRefused) {
  const auto notes = source("notes.txt", "hello");
  fs::create_directory(base() / "elsewhere");
  fs::create_directory(staging_root());
  fs::permissions(staging_root(), fs::perms::owner_all);
  fs::create_directory_symlink(base() / "elsewhere", staging_root() / "op-1");
  EXPECT_EQ(error_of(stage("op-1", {notes})), "director_attachment_staging_failed");
  EXPECT_TRUE(fs::is_empty(base() / "elsewhere"));

  // The staging folder itself as a link, and one open to others.
  fs::remove_all(staging_root());
  fs::create_directory_symlink(base() / "elsewhere", staging_root());
  EXPECT_EQ(error_of(stage("op-1", {notes})), "director_attachment_staging_failed");
  fs::remove(staging_root());
  fs::create_directory(staging_root());
  fs::permissions(staging_root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(error_of(stage("op-1", {notes})), "director_attachment_staging_failed");
  EXPECT_TRUE(fs::is_empty(base() / "elsewhere"));
}

TEST_F(TurnAttachmentsTest, SupportRootMustBeAbsoluteAndCanonical) {
  const auto notes = source("notes.txt", "hello");
  EXPECT_EQ(error_of(stage_turn_attachments("relative/support", "op-1", {notes})),
            "director_attachment_staging_failed");
  EXPECT_EQ(error_of(stage_turn_attachments((game_path() / ".." / "game").string(), "op-1", {notes})),
            "director_attachment_staging_failed");
}

TEST_F(TurnAttachmentsTest, InspectorRefusalsPassThroughUnchanged) {
  const auto notes = source("notes.txt", "hello");
  struct Case {
    const char* name;
    std::vector<AttachmentCandidate> list;
    const char* error;
  };
  const std::vector<Case> cases{
      {"nine", std::vector<AttachmentCandidate>(9, notes), "director_attachment_too_many"},
      {"exe", {notes, source("tool.exe", "x")}, "director_attachment_unsupported_type"},
      {"no extension", {source("README", "x")}, "director_attachment_unsupported_type"},
      {"missing", {{(base() / "src" / "gone.md").string()}}, "director_attachment_not_a_file"},
      {"folder", {{(base() / "src").string() + "/dir.txt"}}, "director_attachment_not_a_file"},
      {"text too large", {source("big.log", std::string(262'145, 'x'))}, "director_attachment_too_large"},
      {"not utf8", {source("bad.json", "\xC3\x28")}, "director_attachment_not_utf8"},
      {"png that is a jpeg", {source("photo.png", "\xFF\xD8\xFF\xE0")}, "director_attachment_type_mismatch"},
      {"webp too short", {source("a.webp", "RIFF")}, "director_attachment_type_mismatch"},
  };
  fs::create_directories(base() / "src" / "dir.txt");
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(stage("op-1", c.list)), c.error) << c.name;
    EXPECT_EQ(error_of(attachment_images_allowed(c.list, true)), c.error) << c.name;
  }
  EXPECT_FALSE(fs::exists(staging_root()));

  // Exactly at the limits is accepted; one byte past the running total is not.
  const std::string big_png = kPng + std::string(10'485'760 - kPng.size(), 'p');
  const auto one = source("one.png", big_png);
  const auto two = source("two.png", big_png);
  const auto at_limit = source("fits.txt", std::string(262'144, 'x'));
  auto fits = inspect_attachment_candidates({one, two});
  ASSERT_TRUE(fits) << error_of(fits);
  EXPECT_TRUE(inspect_attachment_candidates({at_limit}));
  EXPECT_EQ(error_of(inspect_attachment_candidates({one, two, source("tiny.md", "x")})),
            "director_attachment_total_too_large");
}

TEST_F(TurnAttachmentsTest, PicturesRefusedByExtensionWhenNotAllowed) {
  const auto notes = source("notes.txt", "hello");
  const auto picture = source("SHOT.PNG", kPng);
  EXPECT_EQ(error_of(attachment_images_allowed({notes, picture}, false)), "director_attachment_images_not_supported");
  // A picture name that does not exist is refused before anything is read.
  EXPECT_EQ(error_of(attachment_images_allowed({{"/nowhere/x.webp"}}, false)),
            "director_attachment_images_not_supported");
  // A text file is passed on to the inspector.
  EXPECT_EQ(error_of(attachment_images_allowed({{"/nowhere/x.txt"}}, false)), "director_attachment_not_a_file");

  auto pending = attachment_images_allowed({notes, picture}, true);
  ASSERT_TRUE(pending) << error_of(pending);
  auto json = write_pending_attachments(*pending);
  ASSERT_TRUE(json);
  EXPECT_EQ(*json, "[{\"path\":\"" + notes.path +
                       "\",\"displayName\":\"notes.txt\",\"kind\":\"text\",\"byteLength\":5},{\"path\":\"" +
                       picture.path + "\",\"displayName\":\"SHOT.PNG\",\"kind\":\"image\",\"byteLength\":14}]");
  EXPECT_EQ(write_pending_attachments({}).value_or("<error>"), "[]");
  EXPECT_EQ(error_of(write_pending_attachments({{"ok", "ok", AttachmentKind::text, 1}, {"\xFF", "x", AttachmentKind::text, 1}})),
            "path contains invalid UTF-8 characters");
}

TEST(TurnAttachments, StagingFailedDropsTheDetail) {
  EXPECT_EQ(staging_failed_error(common::ErrorText("project_rooted_read_failed:secret detail")).text(),
            "director_attachment_staging_failed");
}

}  // namespace
}  // namespace quillory::director
