#include "playtest_upload/playtest_links.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/mkdtemp_folder.h"

namespace quillory::playtest_upload {
namespace {

namespace fs = std::filesystem;

TEST(PlaytestLinks, PackToChatFromTheLinksFile) {
  const fs::path folder = test_support::make_temp_folder("quillory-links-");
  using Links = std::map<std::string, std::string>;
  const std::pair<const char*, Links> cases[] = {
      {R"({"play_b":"chat-2","play_a":"chat-1"})", Links{{"play_a", "chat-1"}, {"play_b", "chat-2"}}},
      {R"({"play_a":"chat-1","play_n":5,"play_o":null,"play_x":{"chat":"c"}})", Links{{"play_a", "chat-1"}}},
      {R"(["play_a","chat-1"])", Links{}},
      {"{not json", Links{}},
      {"", Links{}},
  };
  for (const auto& [text, links] : cases) {
    std::ofstream(folder / kPlaytestLinksFileName, std::ios::trunc) << text;
    EXPECT_EQ(read_playtest_links(folder), links) << text;
  }
  fs::remove(folder / kPlaytestLinksFileName);
  EXPECT_TRUE(read_playtest_links(folder).empty());
  fs::create_directory(folder / kPlaytestLinksFileName);
  EXPECT_TRUE(read_playtest_links(folder).empty()) << "a folder in its place reads as no links";
  EXPECT_TRUE(read_playtest_links(folder / "missing").empty());
  test_support::remove_temp_folder(folder);
}

}  // namespace
}  // namespace quillory::playtest_upload
