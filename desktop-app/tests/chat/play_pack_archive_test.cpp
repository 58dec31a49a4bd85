// Play packs written and read back, and received archives crafted to break each rule.

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chat/play_pack_archive.h"
#include "support/file_text.h"
#include "support/forked_child.h"
#include "support/mkdtemp_folder.h"

namespace quillory::chat {
namespace {

namespace fs = std::filesystem;

struct Member {
  std::string name;
  std::string bytes;
};

// A ZIP written by libarchive itself, members deflated, as another program would make one.
std::string zip_of(const std::vector<Member>& members) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_set_bytes_in_last_block(a, 1);
  std::vector<char> out(1 << 20);
  size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(a, out.data(), out.size(), &used), ARCHIVE_OK);
  for (const auto& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    const bool folder = member.name.ends_with('/');
    archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, folder ? 0755 : 0644);
    archive_entry_set_size(entry, folder ? 0 : static_cast<la_int64_t>(member.bytes.size()));
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << member.name;
    if (!folder) archive_write_data(a, member.bytes.data(), member.bytes.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(out.data(), used);
}

// Sets the uncompressed size that both the local header and the central directory declare for
// `name`.
void patch_declared_size(std::string& zip, const std::string& name, std::uint32_t size) {
  struct Header {
    const char* signature;
    std::size_t size_at, name_length_at, name_at;
  };
  for (const auto& header : {Header{"PK\x03\x04", 22, 26, 30}, Header{"PK\x01\x02", 24, 28, 46}}) {
    bool patched = false;
    for (auto at = zip.find(header.signature); at != std::string::npos; at = zip.find(header.signature, at + 4)) {
      const auto length = static_cast<std::uint8_t>(zip[at + header.name_length_at]) |
                          (static_cast<std::uint8_t>(zip[at + header.name_length_at + 1]) << 8);
      if (zip.compare(at + header.name_at, static_cast<std::size_t>(length), name) != 0) continue;
      for (std::size_t i = 0; i < 4; ++i) zip[at + header.size_at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
      patched = true;
      break;
    }
    EXPECT_TRUE(patched) << name;
  }
}

std::string manifest_text(const std::string& entry = "play/game.pck", const std::string& extra = "") {
  return R"({"schemaVersion":"quillory.play-pack.v1","title":"Game","createdAt":"2026-01-01T00:00:00Z",)"
         R"("mainScene":"res://main.tscn","entry":{"macos":")" +
         entry + R"(","windows":")" + entry + "\"}" + extra + "}";
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class PlayPackArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-play-pack-");
    ASSERT_FALSE(folder_.empty());
    fs::create_directory(folder_ / "out");
  }
  void TearDown() override { test_support::remove_temp_folder(folder_); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  common::Result<nlohmann::json> extract(const std::string& zip) {
    write_file(folder_ / "in.zip", zip);
    return extract_play_pack_archive(path("in.zip"), path("out"));
  }

  fs::path folder_;
};

TEST_F(PlayPackArchiveTest, WrittenPackReadsBackWithItsMembersAndTrimmedTitle) {
  std::string pck(300'000, '\0');
  for (std::size_t i = 0; i < pck.size(); ++i) pck[i] = static_cast<char>((i * 7919) % 251);
  write_file(folder_ / "game.pck", pck);
  for (const bool windows : {false, true}) {
    SCOPED_TRACE(windows);
    fs::remove_all(folder_ / "out");
    fs::create_directory(folder_ / "out");
    auto size = write_play_pack_archive("  My Game ", "2026-12-18T04:00:00Z", path("game.pck"), windows,
                                        "res://scenes/main.tscn", path("pack.zip"));
    ASSERT_TRUE(size) << size.error().text();
    EXPECT_EQ(*size, fs::file_size(folder_ / "pack.zip"));
    auto manifest = extract_play_pack_archive(path("pack.zip"), path("out"));
    ASSERT_TRUE(manifest) << manifest.error().text();
    const std::string member = windows ? "play/windows.pck" : "play/game.pck";
    EXPECT_EQ((*manifest)["title"], "My Game");
    EXPECT_EQ((*manifest)["entry"]["macos"], member);
    EXPECT_EQ(test_support::read_text(folder_ / "out" / member), pck);
    EXPECT_EQ(test_support::read_text(folder_ / "out/play/manifest.json"),
              R"({"schemaVersion":"quillory.play-pack.v1","title":"My Game","createdAt":"2026-12-18T04:00:00Z",)"
              R"("mainScene":"res://scenes/main.tscn","entry":{"macos":")" +
                  member + R"(","windows":")" + member + "\"}}");
  }
}

TEST_F(PlayPackArchiveTest, RefusedInputLeavesTheOlderArchiveAndNoTemporary) {
  write_file(folder_ / "game.pck", "pck");
  write_file(folder_ / "pack.zip", "older archive");
  {
    // One byte over the limit, sparse: refused before anything is created.
    std::ofstream big(folder_ / "big.pck", std::ios::binary);
    big.seekp(static_cast<std::streamoff>(kPlayPackMaxBytes));
    big.put('x');
  }
  struct Case {
    std::string title, created_at, pck, scene, error;
  };
  const std::vector<Case> cases = {
      {" \t ", "t", "game.pck", "res://a.tscn", "play_pack_title_required"},
      {"Game", "", "game.pck", "res://a.tscn", "play_pack_created_at_required"},
      {"Game", "t", "game.pck", "res://../a.tscn", "play_pack_main_scene_missing"},
      {"Game", "t", "big.pck", "res://a.tscn", "play_pack_too_large"},
      {"Game", "t", "missing.pck", "res://a.tscn", "play_pack_pck_unreadable"},
  };
  for (const auto& c : cases) {
    auto written = write_play_pack_archive(c.title, c.created_at, path(c.pck), false, c.scene, path("pack.zip"));
    ASSERT_FALSE(written) << c.error;
    EXPECT_EQ(written.error().code(), c.error);
    EXPECT_EQ(test_support::read_text(folder_ / "pack.zip"), "older archive");
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++entries;
  EXPECT_EQ(entries, 4u);  // out, game.pck, pack.zip, big.pck and nothing left behind
}

TEST_F(PlayPackArchiveTest, ReceivedArchivesBreakingARuleAreRefused) {
  const Member manifest{"play/manifest.json", manifest_text()};
  const Member pck{"play/game.pck", std::string(5000, 'p')};
  std::string oversize = zip_of({manifest, pck});
  patch_declared_size(oversize, "play/game.pck", 100);
  std::string huge_manifest = zip_of({manifest, pck});
  patch_declared_size(huge_manifest, "play/manifest.json", 0xFFFFFFFEu);
  std::vector<Member> many = {manifest, pck};
  for (int i = 0; i < 63; ++i) many.push_back({"play/extra" + std::to_string(i) + ".txt", "x"});
  struct Case {
    std::string label;
    std::string zip;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"outside play/", zip_of({manifest, pck, {"other/x.txt", "x"}}), "play_pack_member_forbidden"},
      {"dot-dot", zip_of({manifest, {"play/../x.pck", "x"}}), "play_pack_member_forbidden"},
      {"empty step", zip_of({manifest, {"play//x.pck", "x"}}), "play_pack_member_forbidden"},
      {"scene", zip_of({manifest, pck, {"play/Level.TSCN", "x"}}), "play_pack_member_forbidden"},
      {"folder outside", zip_of({{"other/", ""}, manifest, pck}), "play_pack_member_forbidden"},
      {"no manifest", zip_of({pck}), "play_pack_manifest_missing"},
      {"no pck", zip_of({manifest, {"play/readme.txt", "x"}}), "play_pack_pck_missing"},
      {"extra key", zip_of({{"play/manifest.json", manifest_text("play/game.pck", R"(,"x":1)")}, pck}),
       "play_pack_invalid"},
      {"other version",
       zip_of({{"play/manifest.json", R"({"schemaVersion":"quillory.play-pack.v2","title":"G","createdAt":"t",)"
                                      R"("mainScene":"res://m.tscn","entry":{"macos":"play/game.pck","windows":"play/game.pck"}})"},
               pck}),
       "play_pack_invalid"},
      {"key twice", zip_of({{"play/manifest.json", manifest_text("play/game.pck", R"(,"title":"G")")}, pck}),
       "play_pack_invalid"},
      {"bad scene",
       zip_of({{"play/manifest.json", R"({"schemaVersion":"quillory.play-pack.v1","title":"G","createdAt":"t",)"
                                      R"("mainScene":"main.tscn","entry":{"macos":"play/game.pck","windows":"play/game.pck"}})"},
               pck}),
       "play_pack_main_scene_missing"},
      {"GAME.PCK named in another case", zip_of({manifest, {"play/GAME.PCK", "x"}}), "play_pack_pck_missing"},
      {"duplicate member", zip_of({manifest, pck, pck}), "play_pack_invalid"},
      {"too many members", zip_of(many), "play_pack_invalid"},
      {"4 GiB manifest", huge_manifest, "play_pack_invalid"},
      {"not a zip", "not a zip at all", "play_pack_invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(folder_ / "out");
    fs::create_directory(folder_ / "out");
    auto got = extract(c.zip);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), c.error);
    EXPECT_FALSE(fs::exists(folder_ / "out/play/game.pck"));
  }
  // A member that yields more than it declares is refused, by our count or by the reader's own
  // check of the data against the declared size, and leaves no file; the manifest before it stays.
  fs::remove_all(folder_ / "out");
  fs::create_directory(folder_ / "out");
  auto got = extract(oversize);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().text() == "play_pack_member_oversize" || got.error().text() == "play_pack_write_failed")
      << got.error().text();
  EXPECT_FALSE(fs::exists(folder_ / "out/play/game.pck"));
  EXPECT_TRUE(fs::exists(folder_ / "out/play/manifest.json"));
}

TEST_F(PlayPackArchiveTest, AcceptedShapesUnpackEveryMember) {
  const Member pck{"play/GAME.PCK", "pck"};
  auto got = extract(zip_of({{"play/", ""},
                             {"play/sub/", ""},
                             {"play/manifest.json", manifest_text("play/GAME.PCK")},
                             pck,
                             {"play/sub/readme.txt", "hello"}}));
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(test_support::read_text(folder_ / "out/play/GAME.PCK"), "pck");
  EXPECT_EQ(test_support::read_text(folder_ / "out/play/sub/readme.txt"), "hello");

  write_file(folder_ / "in.zip", zip_of({{"play/manifest.json", manifest_text()}, {"play/game.pck", "p"}}));
  auto empty = extract_play_pack_archive(path("in.zip"), "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "play_pack_destination_invalid");
  auto broken = extract_play_pack_archive(path("missing.zip"), "");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code(), "play_pack_unreadable");
}

TEST_F(PlayPackArchiveTest, AWriterKilledPartWayLeavesTheOldOrTheNewArchiveWhole) {
  {
    std::ofstream pck(folder_ / "game.pck", std::ios::binary);
    pck.seekp(64 << 20);
    pck.put('x');
  }
  write_file(folder_ / "pack.zip", "older archive");
  for (const auto delay : {std::chrono::microseconds(2'000), std::chrono::microseconds(30'000),
                           std::chrono::microseconds(2'000'000)}) {
    const pid_t child = test_support::fork_running([&] {
      (void)write_play_pack_archive("Game", "t", path("game.pck"), false, "res://main.tscn", path("pack.zip"));
    });
    ASSERT_GT(child, 0);
    test_support::sleep_real(delay);
    test_support::kill_and_reap(child);
    const auto now = test_support::read_text(folder_ / "pack.zip");
    if (now == "older archive") continue;
    fs::remove_all(folder_ / "out");
    fs::create_directory(folder_ / "out");
    auto manifest = extract_play_pack_archive(path("pack.zip"), path("out"));
    EXPECT_TRUE(manifest) << manifest.error().text();
  }
}

}  // namespace
}  // namespace quillory::chat
