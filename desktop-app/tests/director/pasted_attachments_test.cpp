#include "director/pasted_attachments.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "common/base64.h"
#include "director/director_fixture.h"
#include "framework/process_support.h"
#include "platform/clipboard.h"

namespace quillory::director {
namespace {

namespace fs = std::filesystem;
using testing::error_of;

const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "pixels";
const std::string kJpeg = "\xFF\xD8\xFF\xE0pixels";

// The game folder serves as the support folder.
class PastedAttachmentsTest : public testing::DirectorFolder {
 protected:
  std::string root() const { return game_path().string(); }
  fs::path staging() const { return game_path() / "director-clipboard-v1"; }
};

TEST_F(PastedAttachmentsTest, Texts) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  const std::vector<Case> cases{
      {"spaces and breaks", " \n\t\r\n ", "unreadable"},
      {"unicode spaces", "\xE2\x80\x83\xC2\xA0", "unreadable"},
      {"empty", "", "unreadable"},
      {"over the limit", std::string(262'145, 'x'), "too_large"},
      {"nul inside", std::string("ab\0cd", 5), "not_utf8"},
      {"at the limit", std::string(262'144, 'x'), nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(stage_pasted_text(c.text, root())), c.error ? c.error : "<ok>") << c.name;

  auto staged = stage_pasted_text("  hello  ", root());
  ASSERT_TRUE(staged) << error_of(staged);
  ASSERT_EQ(staged->size(), 1u);
  const auto& record = staged->front();
  EXPECT_TRUE(std::regex_match(record.display_name, std::regex("message-[0-9a-f]{8}\\.txt")));
  EXPECT_EQ(record.path, (staging() / record.display_name).string());
  EXPECT_EQ(record.kind, AttachmentKind::text);
  EXPECT_EQ(record.byte_length, 9u);
  EXPECT_EQ(read_file(record.path), "  hello  ");
  EXPECT_EQ(permissions_of(staging()), fs::perms::owner_all);
}

TEST_F(PastedAttachmentsTest, Base64) {
  const std::string png64 = common::base64_encode(kPng);
  struct Case {
    const char* name;
    std::string text;
    std::string answer;  // the bytes, or the error code
    bool ok;
  };
  const std::vector<Case> cases{
      {"plain", png64, kPng, true},
      {"framed by white space", " \n" + png64 + "\t ", kPng, true},
      {"missing pad", "YWJjZA=", "unreadable", false},
      {"no pad", "YWJjZA", "unreadable", false},
      {"line break inside", "YWJj\nZA==", "unreadable", false},
      {"data url", "data:image/png;base64," + png64, "unreadable", false},
      {"url alphabet", "-_-_", "unreadable", false},
      {"too long", std::string(13'981'019, 'A'), "too_large", false},
      {"at the bound", std::string(13'981'016, 'A'), std::string(10'485'762, '\0'), true},
  };
  for (const auto& c : cases) {
    auto decoded = decode_pasted_picture(c.text);
    if (c.ok) {
      ASSERT_TRUE(decoded) << c.name << ": " << error_of(decoded);
      EXPECT_EQ(*decoded, c.answer) << c.name;
    } else {
      EXPECT_EQ(error_of(decoded), c.answer) << c.name;
    }
  }
}

TEST_F(PastedAttachmentsTest, Pictures) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {kPng, "png"}, {kJpeg, "jpg"}, {"GIF87a..", "gif"}, {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "webp"}};
  for (const auto& [bytes, extension] : cases) {
    auto staged = stage_clipboard_image(bytes, root());
    ASSERT_TRUE(staged) << extension << ": " << error_of(staged);
    const auto& record = staged->front();
    EXPECT_TRUE(std::regex_match(record.display_name,
                                 std::regex("pasted-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\." +
                                            extension)))
        << record.display_name;
    EXPECT_EQ(record.kind, AttachmentKind::image);
    EXPECT_EQ(record.byte_length, bytes.size());
    EXPECT_EQ(read_file(record.path), bytes);
  }
  // Two pastes of the same picture make two files.
  auto again = stage_clipboard_image(kPng, root());
  ASSERT_TRUE(again);
  EXPECT_EQ(std::distance(fs::directory_iterator(staging()), fs::directory_iterator()), 5);

  EXPECT_EQ(error_of(stage_clipboard_image("abcd", root())), "unsupported_type");
  EXPECT_EQ(error_of(stage_clipboard_image(kPng + std::string(10'485'760, 'p'), root())), "too_large");
  EXPECT_EQ(error_of(stage_clipboard_image(kPng, "relative/root")), "staging_failed");
}

TEST_F(PastedAttachmentsTest, AStagingFolderThatIsNotPrivateIsRefused) {
  fs::create_directory(staging());
  fs::permissions(staging(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  const std::string open_error = error_of(stage_clipboard_image(kPng, root()));
  EXPECT_TRUE(open_error.starts_with("staging_failed:private_child:")) << open_error;
  EXPECT_GT(open_error.size(), std::string_view("staging_failed:private_child:").size());

  fs::permissions(staging(), fs::perms::owner_all);
  ASSERT_EQ(::chown(staging().c_str(), 65534, 65534), 0);
  const std::string foreign_error = error_of(stage_pasted_text("hi", root()));
  EXPECT_TRUE(foreign_error.starts_with("staging_failed:private_child:")) << foreign_error;
  EXPECT_TRUE(fs::is_empty(staging()));

  fs::remove(staging());
  fs::create_directory_symlink(base(), staging());
  EXPECT_EQ(error_of(stage_pasted_text("hi", root())), "staging_failed");
}

TEST_F(PastedAttachmentsTest, APngOnTheX11ClipboardIsStaged) {
  std::string why;
  auto display = framework::testing::private_display(&why);
  if (!display) GTEST_SKIP() << why;
  gchar* xclip = g_find_program_in_path("xclip");
  if (xclip == nullptr) GTEST_SKIP() << "xclip is not installed";
  std::string program(xclip);
  g_free(xclip);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  const auto is_picture = [](std::string_view bytes) { return sniff_picture_type(bytes).has_value(); };

  const fs::path text_file = base() / "clip.txt";
  write_file(text_file, "just words");
  const fs::path png_file = base() / "clip.png";
  write_file(png_file, kPng);
  // xclip keeps serving the selection until another owner takes it; a text holds no picture.
  for (const auto& [target, source, expected] :
       std::vector<std::tuple<std::string, fs::path, std::optional<std::string>>>{
           {"text/plain", text_file, std::nullopt}, {"image/png", png_file, kPng}}) {
    auto owner = framework::testing::ChildProcess::start(
        {program, "-selection", "clipboard", "-t", target, "-i", source.string()}, {}, false);
    ASSERT_TRUE(owner);
    std::optional<std::string> read;
    for (int attempt = 0; attempt < 50; ++attempt) {
      read = platform::read_clipboard_picture(is_picture);
      if (read == expected && expected) break;
      if (!expected && attempt >= 5) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(read, expected) << target;
    if (!read) continue;
    auto staged = stage_clipboard_image(*read, root());
    ASSERT_TRUE(staged) << error_of(staged);
    EXPECT_TRUE(std::regex_match(staged->front().display_name, std::regex("pasted-[0-9a-f-]{36}\\.png")));
    EXPECT_EQ(read_file(staged->front().path), kPng);
  }
}

}  // namespace
}  // namespace quillory::director
