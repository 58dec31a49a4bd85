#include "director/attachments.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "director/director_fixture.h"

namespace quillory::director {
namespace {

namespace fs = std::filesystem;
using testing::error_of;

const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "pixels";
const std::string kJpeg = "\xFF\xD8\xFF\xE0pixels";

class AttachmentsTest : public testing::DirectorFolder {
 protected:
  std::string file(const std::string& name, std::string_view bytes) const {
    write_file(base() / "src" / name, bytes);
    return (base() / "src" / name).string();
  }
  common::Result<std::vector<LoadedAttachment>> load(const std::vector<std::string>& paths) const {
    return load_director_attachments(paths);
  }
};

TEST(Attachments, KindsByExtension) {
  const std::vector<std::pair<std::string, std::optional<AttachmentKind>>> cases{
      {"/a/notes.TXT", AttachmentKind::text},   {"/a/scene.tscn", AttachmentKind::text},
      {"/a/player.gd", AttachmentKind::text},   {"/a/a.env", AttachmentKind::text},
      {"/a/.env", std::nullopt},                {"/a/name.", std::nullopt},
      {"/a/README", std::nullopt},              {"/a/tool.exe", std::nullopt},
      {"/a.png/README", std::nullopt},          {"/a/photo.jpeg", AttachmentKind::image},
      {"/a/photo.JPG", AttachmentKind::image},  {"/a/x.\xFF", std::nullopt},
      {"/a/..hidden.svg", AttachmentKind::text}, {"/a/", std::nullopt},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(attachment_kind_for_path(path), kind) << path;
}

TEST(Attachments, PictureSignatures) {
  const std::vector<std::pair<std::string, std::optional<PictureType>>> cases{
      {kPng, PictureType::png},
      {kJpeg, PictureType::jpeg},
      {"GIF87a..", PictureType::gif},
      {"GIF89a..", PictureType::gif},
      {"RIFF\x01\x02\x03\x04WEBPVP8 ", PictureType::webp},
      {"RIFF\x01\x02\x03\x04WEBP", PictureType::webp},
      {"RIFF\x01\x02\x03\x04WEB", std::nullopt},
      {"\xFF\xD8", std::nullopt},
      {"\xFF\xD8\xFF\xE0", std::nullopt},  // shorter than the first row: no row is tried
      {"abcd", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [bytes, type] : cases) EXPECT_EQ(sniff_picture_type(bytes), type) << bytes;
}

TEST(Attachments, DisplayNames) {
  const std::string letters100(100, 'a');
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/x/My Photo (1).PNG", "My_Photo_1_.PNG"},
      {"/x/..hidden.txt", "hidden.txt"},
      {"/x/a__b.txt", "a_b.txt"},
      {"/x/\xC3\xA9\xC3\xA8.png", "_.png"},
      {"/x/" + letters100 + ".txt", std::string(60, 'a') + ".txt"},
      {"/x/" + letters100, std::string(64, 'a')},
      {"/x/" + std::string(70, 'a') + "." + std::string(70, 'b'), std::string(64, 'a')},
      {"/x/...", "attachment"},
      {"/x/", "attachment"},
      {"/x/\xFF.txt", "_.txt"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(attachment_display_name(path), name) << path;
}

TEST_F(AttachmentsTest, Limits) {
  const std::string picture_10mib = kPng + std::string(10'485'760 - kPng.size(), 'p');
  const std::string picture_8mib = kPng + std::string(8 * 1024 * 1024 - kPng.size(), 'p');
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    const char* error;  // nullptr: loads
  };
  const std::vector<Case> cases{
      {"text at the limit", {file("fits.txt", std::string(262'144, 'x'))}, nullptr},
      {"text over the limit", {file("big.log", std::string(262'145, 'x'))}, "too_large"},
      {"picture at the limit", {file("fits.png", picture_10mib)}, nullptr},
      {"picture over the limit", {file("big.png", picture_10mib + "p")}, "too_large"},
      {"three 8 MiB pictures",
       {file("1.png", picture_8mib), file("2.png", picture_8mib), file("3.png", picture_8mib)},
       "total_too_large"},
      {"eight", std::vector<std::string>(8, file("a.md", "x")), nullptr},
      {"jpg holding a png", {file("photo.jpg", kPng)}, "type_mismatch"},
      {"png holding text", {file("photo.png", "hello")}, "type_mismatch"},
      {"zero byte", {file("zero.txt", std::string("a\0b", 3))}, "not_utf8"},
      {"latin-1", {file("latin.txt", "caf\xE9")}, "not_utf8"},
      {"no extension", {file("README", "x")}, "unsupported_type"},
  };
  for (const auto& c : cases) {
    auto loaded = load(c.paths);
    EXPECT_EQ(error_of(loaded), c.error ? c.error : "<ok>") << c.name;
    if (loaded) {
      EXPECT_EQ(loaded->size(), c.paths.size()) << c.name;
    }
  }
  auto two = load({file("n.md", "# hi"), file("shot.JPEG", kJpeg)});
  ASSERT_TRUE(two) << error_of(two);
  EXPECT_EQ((*two)[0].bytes, "# hi");
  EXPECT_EQ((*two)[0].kind, AttachmentKind::text);
  EXPECT_EQ((*two)[1].display_name, "shot.JPEG");
  EXPECT_EQ((*two)[1].kind, AttachmentKind::image);
  EXPECT_TRUE(load({}).value().empty());
}

TEST_F(AttachmentsTest, NinePathsAreRefusedBeforeAnyOpen) {
  EXPECT_EQ(error_of(load(std::vector<std::string>(9, "/nowhere/missing.txt"))), "too_many");
}

TEST_F(AttachmentsTest, OnlyPlainFilesOfThisUserOpen) {
  const std::string fifo = (base() / "src" / "pipe.txt").string();
  fs::create_directories(base() / "src" / "dir.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string foreign = file("foreign.txt", "x");
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);  // nobody
  const std::string target = file("target.txt", "x");
  fs::create_symlink(target, base() / "src" / "link.txt");
  const std::string linked_twice = file("twice.txt", "x");
  fs::create_hard_link(linked_twice, base() / "src" / "twice2.txt");

  const std::vector<std::string> refused{
      fifo,
      foreign,
      (base() / "src" / "dir.txt").string(),
      (base() / "src" / "missing.txt").string(),
      "src/relative.txt",
      (base() / "src" / "link.txt").string(),
      (base() / "src" / ".." / "src" / "target.txt").string(),
      linked_twice,
  };
  for (const auto& path : refused) {
    // A FIFO with no writer must not hold the open.
    auto answer = std::async(std::launch::async, [&] { return error_of(load({path})); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready) << path;
    EXPECT_EQ(answer.get(), "not_a_file") << path;
  }
  EXPECT_TRUE(load({target}));
}

TEST_F(AttachmentsTest, PreviewablePictures) {
  const std::string picture = file("shot.png", kPng);
  auto opened = check_previewable_picture(picture);
  ASSERT_TRUE(opened) << error_of(opened);
  EXPECT_EQ(opened->length, kPng.size());
  EXPECT_GE(opened->handle.get(), 0);
  EXPECT_EQ(error_of(check_previewable_picture(file("notes.txt", "x"))), "unsupported_type");
  EXPECT_EQ(error_of(check_previewable_picture((base() / "none.png").string())), "not_a_file");
  EXPECT_EQ(error_of(check_previewable_picture(file("huge.gif", std::string(10'485'761, 'g')))), "too_large");
}

}  // namespace
}  // namespace quillory::director
