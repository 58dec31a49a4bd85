#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>  // after <cstdio>: it uses FILE and size_t

#include "common/base64.h"
#include "common/digest.h"
#include "stage_host/chat_pictures.h"
#include "support/mkdtemp_folder.h"

namespace quillory::stage_host {
namespace {

namespace fs = std::filesystem;

// A PNG signature and IHDR chunk of that size, padded to `total` bytes: enough for the header
// read, which is all the program looks at.
std::vector<std::uint8_t> png_bytes(std::uint32_t width, std::uint32_t height, std::size_t total = 33,
                                    std::string_view chunk = "IHDR") {
  std::vector<std::uint8_t> bytes = {137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13};
  for (char c : chunk) bytes.push_back(static_cast<std::uint8_t>(c));
  for (std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  bytes.resize(std::max(total, bytes.size()), 0);
  return bytes;
}

// A real JPEG made by the codec.
std::vector<std::uint8_t> jpeg_bytes(unsigned width, unsigned height) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(width * 3, 128);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

std::string b64(const std::vector<std::uint8_t>& bytes) { return common::base64_encode(bytes); }

nlohmann::json engine_result(nlohmann::json inner, std::string tool = "quillory_game_screenshot") {
  return {{"toolName", tool}, {"outcome", "ok"}, {"result", std::move(inner)}};
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

std::size_t count_files(const fs::path& folder) {
  std::error_code ignored;
  if (!fs::exists(folder, ignored)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class ChatPictureFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_chat_pictures_for_tests();
    support_ = test_support::make_temp_folder("quillory-chat-pictures-");
    ASSERT_FALSE(support_.empty());
    folder_ = support_ / kChatPictureFolder;
  }
  void TearDown() override {
    reset_chat_pictures_for_tests();
    test_support::remove_temp_folder(support_);
  }
  std::optional<ChatPictureRef> take(std::string_view tool = "quillory_game_screenshot") {
    return take_pending_chat_picture("chat-1", tool);
  }
  fs::path support_, folder_;
};

TEST_F(ChatPictureFiles, SniffsPngAndJpegHeaders) {
  auto short_png = png_bytes(7, 3, 0);
  short_png.pop_back();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    PictureKind kind;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {"png", png_bytes(7, 3), PictureKind::png, 7, 3},
      {"png of 24 bytes", png_bytes(7, 3, 0), PictureKind::png, 7, 3},
      {"png of 23 bytes", short_png, PictureKind::neither, 0, 0},
      {"png zero width", png_bytes(0, 3), PictureKind::neither, 0, 0},
      {"png without IHDR", png_bytes(7, 3, 33, "IDAT"), PictureKind::neither, 0, 0},
      {"jpeg", jpeg_bytes(9, 5), PictureKind::jpeg, 9, 5},
      {"jpeg start only", {255, 216, 255, 0, 0}, PictureKind::neither, 0, 0},
      {"two bytes", {255, 216}, PictureKind::neither, 0, 0},
      {"text", {'a', 'b', 'c', 'd'}, PictureKind::neither, 0, 0},
  };
  for (const auto& c : cases) {
    const auto sniffed = sniff_chat_picture(c.bytes);
    EXPECT_EQ(sniffed.kind, c.kind) << c.name;
    EXPECT_EQ(sniffed.width, c.width) << c.name;
    EXPECT_EQ(sniffed.height, c.height) << c.name;
  }
}

TEST_F(ChatPictureFiles, CandidatesComeInOrderAndBadOnesAreSkipped) {
  keep_engine_tool_pictures(engine_result({{"image", b64(png_bytes(1, 1))},
                                           {"b", {{"image", 5}}},
                                           {"c", {{"image", "not base64!"}}},
                                           {"d", {{"image", b64(png_bytes(4097, 1))}}},
                                           {"e", {{"image", b64(png_bytes(2, 1, 33, "IDAT"))}}},
                                           {"f", {{"image", "iVBORw0KGgp="}}},  // stray bits
                                           {"a", {{"image", b64(jpeg_bytes(3, 2))}}},
                                           {"g", {{"image", b64(png_bytes(4096, 4096))}}}}),
                            support_, "chat-1");
  std::vector<std::uint32_t> widths;
  while (auto taken = take()) widths.push_back(taken->width);
  EXPECT_EQ(widths, (std::vector<std::uint32_t>{1, 3, 4096}));

  // No picture without a proper tool name or `result` object, and none from a bare text.
  for (const auto& result : {engine_result({{"image", b64(png_bytes(1, 1))}}, "Screenshot"),
                             engine_result({{"image", b64(png_bytes(1, 1))}}, std::string(161, 'a')),
                             engine_result(b64(png_bytes(1, 1))),
                             nlohmann::json{{"toolName", "quillory_game_screenshot"}}}) {
    keep_engine_tool_pictures(result, support_, "chat-1");
  }
  EXPECT_FALSE(take_pending_chat_picture("chat-1", "Screenshot"));
  EXPECT_FALSE(take());
}

TEST_F(ChatPictureFiles, TheSamePictureIsStoredOnceAndQueuedTwice) {
  const auto png = png_bytes(5, 6);
  const auto result = engine_result({{"image", b64(png)}});
  keep_engine_tool_pictures(result, support_, "chat-1");
  const fs::path stored = folder_ / (common::sha256_hex(png) + ".png");
  ASSERT_TRUE(fs::exists(stored));
  const auto first_write = fs::last_write_time(stored);
  fs::last_write_time(stored, first_write - std::chrono::hours(1));
  keep_engine_tool_pictures(result, support_, "chat-1");
  EXPECT_EQ(fs::last_write_time(stored), first_write - std::chrono::hours(1)) << "not written again";
  EXPECT_EQ(count_files(folder_), 1u);
  for (int i = 0; i < 2; ++i) {
    const auto taken = take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->sha256, common::sha256_hex(png));
    EXPECT_EQ(taken->width, 5u);
    EXPECT_EQ(taken->height, 6u);
  }
  EXPECT_FALSE(take());
}

TEST_F(ChatPictureFiles, Base64LengthLimitOf16MiB) {
  auto big = png_bytes(10, 10, kChatPictureMaxBytes);
  std::string text = b64(big);
  ASSERT_EQ(text.size(), kChatPictureMaxBase64);
  keep_engine_tool_pictures(engine_result({{"image", text}}), support_, "chat-1");
  EXPECT_TRUE(take());
  text.push_back('A');
  keep_engine_tool_pictures(engine_result({{"image", text}}), support_, "chat-1");
  EXPECT_FALSE(take());
}

TEST_F(ChatPictureFiles, TheQueueKeepsTheNewest32) {
  for (std::uint32_t i = 1; i <= 33; ++i) {
    queue_chat_picture(i % 2 ? "chat-1" : "chat-2", "quillory_game_screenshot", ChatPictureRef{"d", i, 1});
  }
  std::vector<std::uint32_t> taken;
  for (const char* chat : {"chat-1", "chat-2"}) {
    while (auto picture = take_pending_chat_picture(chat, "quillory_game_screenshot")) taken.push_back(picture->width);
  }
  EXPECT_EQ(taken.size(), 32u);
  EXPECT_EQ(std::ranges::count(taken, 1u), 0) << "the oldest went";
}

TEST_F(ChatPictureFiles, AnMcpClientsNameOfTheToolMatches) {
  const std::pair<std::string_view, bool> cases[] = {
      {"quillory_game_screenshot", true},
      {"mcp__stage__quillory_game_screenshot", true},
      {"mcp__a__b__quillory_game_screenshot", true},
      {"xmcp__stage__quillory_game_screenshot", false},
      {"mcp__stage__quillory_game_screenshotx", false},
      {"mcp__stage_quillory_game_screenshot", false},
      {"game_screenshot", false},
  };
  for (const auto& [name, matches] : cases) {
    reset_chat_pictures_for_tests();
    queue_chat_picture("chat-1", "quillory_game_screenshot", ChatPictureRef{"d", 1, 1});
    EXPECT_FALSE(take_pending_chat_picture("chat-2", name)) << name;
    EXPECT_EQ(take_pending_chat_picture("chat-1", name).has_value(), matches) << name;
  }
}

TEST_F(ChatPictureFiles, PruningRemovesOnlyTheOldestPictures) {
  fs::create_directories(folder_);
  const auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 501; ++i) {
    const fs::path path = folder_ / (std::to_string(1000 + i) + (i % 2 ? ".png" : ".jpg"));
    write_file(path, {1});
    fs::last_write_time(path, now - std::chrono::minutes(1000 - i));
  }
  for (int i = 0; i < 3; ++i) {
    const fs::path path = folder_ / ("partial" + std::to_string(i) + ".x.partial");
    write_file(path, {1});
    fs::last_write_time(path, now - std::chrono::hours(1000));
  }
  write_file(folder_ / "notes.PNG", {1});
  prune_chat_pictures(folder_);
  EXPECT_FALSE(fs::exists(folder_ / "1000.jpg"));
  EXPECT_TRUE(fs::exists(folder_ / "1001.png"));
  EXPECT_EQ(count_files(folder_), 500u + 3u + 1u);
  prune_chat_pictures(folder_);
  EXPECT_EQ(count_files(folder_), 504u) << "500 pictures are kept";
  prune_chat_pictures(support_ / "missing");
}

TEST_F(ChatPictureFiles, AKeptPictureReadsBackAsADataUrl) {
  const auto png = png_bytes(5, 6);
  keep_engine_tool_pictures(engine_result({{"image", b64(png)}}), support_, "chat-1");
  const std::string digest = common::sha256_hex(png);
  auto read = read_chat_picture_file(folder_, digest);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, "data:image/png;base64," + b64(png));

  const auto jpeg = jpeg_bytes(4, 4);
  const std::string jpeg_digest = common::sha256_hex(jpeg);
  write_file(folder_ / (jpeg_digest + ".jpg"), jpeg);
  read = read_chat_picture_file(folder_, jpeg_digest);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, "data:image/jpeg;base64," + b64(jpeg));

  // A ".png" holding JPEG bytes is refused even though the ".jpg" of that digest is fine.
  write_file(folder_ / (jpeg_digest + ".png"), jpeg);
  read = read_chat_picture_file(folder_, jpeg_digest);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "chat_picture_invalid");

  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& bad : {upper, digest.substr(1), digest + "0", std::string("../") + digest.substr(3)}) {
    read = read_chat_picture_file(folder_, bad);
    ASSERT_FALSE(read) << bad;
    EXPECT_EQ(read.error().text(), "chat_picture_name_invalid");
  }
  read = read_chat_picture_file(folder_, std::string(64, 'a'));
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
}

}  // namespace
}  // namespace quillory::stage_host
