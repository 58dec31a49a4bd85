// Display text of paths, lossy UTF-8 and folder path keys.

#include "common/path_text.h"

#include <gtest/gtest.h>

namespace quillory::common {
namespace {

TEST(PlainPathText, DropsOnlyALeadingVerbatimPrefix) {
  EXPECT_EQ(plain_path_text("\\\\?\\UNC\\server\\share\\game"), "\\\\server\\share\\game");
  EXPECT_EQ(plain_path_text("\\\\?\\UNC\\"), "\\\\");
  EXPECT_EQ(plain_path_text("\\\\?\\C:\\Games\\Rocket"), "C:\\Games\\Rocket");
  EXPECT_EQ(plain_path_text("\\\\?\\"), "");
  EXPECT_EQ(plain_path_text("\\\\?"), "\\\\?");
  EXPECT_EQ(plain_path_text("/home/ann/games/Rocket"), "/home/ann/games/Rocket");
  EXPECT_EQ(plain_path_text("/home/\xff/x"), "/home/\xEF\xBF\xBD/x");
}

TEST(LossyUtf8Text, ReplacesEachIllFormedSequenceOnce) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(lossy_utf8_text("plain \xC3\xA9 \xF0\x9F\x98\x80"), "plain \xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(lossy_utf8_text("a\xE2\x82z"), "a" + fffd + "z");            // a cut-short character
  EXPECT_EQ(lossy_utf8_text("\xff\xfe"), fffd + fffd);                    // two stray bytes
  EXPECT_EQ(lossy_utf8_text("\xED\xA0\x80"), fffd + fffd + fffd);         // a surrogate
  EXPECT_EQ(lossy_utf8_text("\xC0\xAF"), fffd + fffd);                    // an overlong form
  EXPECT_EQ(lossy_utf8_text("\xF4\x90\x80\x80"), fffd + fffd + fffd + fffd);  // past U+10FFFF
  EXPECT_EQ(lossy_utf8_text(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(FolderPathKey, GivesOneKeyPerFolderAndKeepsCase) {
  EXPECT_EQ(folder_path_key("/home/ann/games/Rocket"), "/home/ann/games/Rocket");
  EXPECT_EQ(folder_path_key("  /home/ann/games/Rocket//\n"), "/home/ann/games/Rocket");
  EXPECT_EQ(folder_path_key("\\home\\ann\\games\\Rocket\\"), "/home/ann/games/Rocket");
  EXPECT_EQ(folder_path_key("/"), "/");
  EXPECT_EQ(folder_path_key("///"), "/");
  EXPECT_EQ(folder_path_key(""), "");
  // Folder names on this system differ by case: these are two folders.
  EXPECT_NE(folder_path_key("/home/ann/games/rocket"), folder_path_key("/home/ann/games/Rocket"));
}

}  // namespace
}  // namespace quillory::common
