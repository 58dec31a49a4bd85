#include "path_policy/identity.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "common/digest.h"
#include "primitives_fixture.h"

namespace quillory::path_policy {
namespace {

std::array<std::uint8_t, 16> counting_id() {
  std::array<std::uint8_t, 16> id{};
  for (std::uint8_t k = 0; k < 16; ++k) id[k] = k;
  return id;
}

TEST(FilesystemIdentityText, RoundTripsBothVariants) {
  auto windows = FilesystemIdentity::windows_variant(0x1234, counting_id());
  EXPECT_EQ(format_filesystem_identity(windows),
            "windows-v1:0000000000001234:000102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(format_filesystem_identity(windows).size(), 60u);
  auto unix_identity = FilesystemIdentity::unix_variant(0xfedcba9876543210ULL, 42);
  EXPECT_EQ(format_filesystem_identity(unix_identity), "unix-v1:fedcba9876543210:000000000000002a");
  for (const auto& identity : {windows, unix_identity, FilesystemIdentity::windows_variant(0, {})}) {
    auto text = format_filesystem_identity(identity);
    auto parsed = parse_filesystem_identity(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, identity);
    EXPECT_EQ(format_filesystem_identity(*parsed), text);
  }
  auto zeros = parse_filesystem_identity("windows-v1:0000000000000000:" + std::string(32, '0'));
  ASSERT_TRUE(zeros.has_value());
  EXPECT_EQ(*zeros, FilesystemIdentity::windows_variant(0, {}));
}

TEST(FilesystemIdentityText, RefusesEveryOtherForm) {
  const std::string w16 = std::string(16, '0');
  const std::string valid_unix = "unix-v1:" + w16 + ":" + w16;
  for (const std::string& text : {
           std::string(),
           "windows-v1:" + w16 + ":" + w16,                     // Windows id of 16 digits
           "unix-v1:" + w16 + ":" + std::string(32, '0'),       // Unix inode of 32 digits
           "Unix-v1:" + w16 + ":" + w16,                        // scheme case
           "UNIX-V1:" + w16 + ":" + w16,
           "unix-v1:" + std::string(15, '0') + "A:" + w16,      // upper-case digit
           valid_unix + ":",                                    // a fourth piece
           " " + valid_unix,
           valid_unix + " ",
           "unix-v2:" + w16 + ":" + w16,
           "unix-v1:" + std::string(15, '0') + ":" + w16,
           "unix-v1:+" + std::string(15, '0') + ":" + w16,
           "unix-v1" + w16 + w16,
       }) {
    auto parsed = parse_filesystem_identity(text);
    ASSERT_FALSE(parsed.has_value()) << "'" << text << "' was accepted";
    EXPECT_EQ(parsed.error().text(), "filesystem_identity_invalid");
  }
  EXPECT_TRUE(parse_filesystem_identity(valid_unix).has_value());
}

TEST(FilesystemIdentityJson, StringMembersOnly) {
  auto identity = FilesystemIdentity::unix_variant(7, 9);
  auto value = file_identity_to_json(identity);
  ASSERT_TRUE(value.is_string());
  auto back = deserialize_file_identity(value);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, identity);
  EXPECT_EQ(deserialize_file_identity(nlohmann::json("unix-v1:x")).error().text(), "filesystem_identity_invalid");
  EXPECT_FALSE(deserialize_file_identity(nlohmann::json(nullptr)).has_value());
  EXPECT_NE(deserialize_file_identity(nlohmann::json(5)).error().text(), "filesystem_identity_invalid");
}

TEST(FilesystemIdentityEq, ShortIdsMatchOnTheVolumeAlone) {
  std::array<std::uint8_t, 16> short_a{};
  std::array<std::uint8_t, 16> short_b{};
  short_a.fill(0xff);
  short_b.fill(0xff);
  short_a[0] = 1;
  short_b[0] = 2;
  auto full = counting_id();
  std::array<std::uint8_t, 16> full_like_short = short_a;  // first 8 bytes agree with short_a
  full_like_short[15] = 0;
  EXPECT_TRUE(filesystem_identity_eq(FilesystemIdentity::windows_variant(5, short_a),
                                     FilesystemIdentity::windows_variant(5, short_b)));
  EXPECT_FALSE(filesystem_identity_eq(FilesystemIdentity::windows_variant(6, short_a),
                                      FilesystemIdentity::windows_variant(5, short_b)));
  EXPECT_FALSE(filesystem_identity_eq(FilesystemIdentity::windows_variant(5, full_like_short),
                                      FilesystemIdentity::windows_variant(5, short_a)));
  auto other_full = full;
  other_full[3] = 0xee;
  EXPECT_FALSE(filesystem_identity_eq(FilesystemIdentity::windows_variant(5, full),
                                      FilesystemIdentity::windows_variant(5, other_full)));
  EXPECT_TRUE(filesystem_identity_eq(FilesystemIdentity::unix_variant(1, 2), FilesystemIdentity::unix_variant(1, 2)));
  EXPECT_FALSE(filesystem_identity_eq(FilesystemIdentity::unix_variant(1, 2), FilesystemIdentity::unix_variant(1, 3)));
  EXPECT_FALSE(filesystem_identity_eq(FilesystemIdentity::unix_variant(0, 0), FilesystemIdentity::windows_variant(0, {})));
}

TEST(CachedIdentityJson, ReadsBothVariantsAndTheArrayForm) {
  auto windows = nlohmann::json::parse(
      R"({"platform":"windows","volume_serial_number":5,"file_id":"000102030405060708090a0b0c0d0e0f","bytes":10,"links":1,"last_write_time":133})");
  auto read = read_cached_identity(windows);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  const auto& w = std::get<CachedWindowsIdentity>(read->value);
  EXPECT_EQ(w.file_id, "000102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(w.links, 1u);
  EXPECT_EQ(cached_identity_to_json(*read).dump(),
            R"({"platform":"windows","volume_serial_number":5,"file_id":"000102030405060708090a0b0c0d0e0f","bytes":10,"links":1,"last_write_time":133})");

  auto unix_object = nlohmann::json::parse(
      R"({"platform":"unix","device":1,"inode":2,"bytes":3,"mode":33188,"nlink":1,"mtime":-5,"mtime_nsec":6,"ctime":7,"ctime_nsec":8})");
  auto unix_read = read_cached_identity(unix_object);
  ASSERT_TRUE(unix_read.has_value()) << unix_read.error().text();
  EXPECT_EQ(std::get<CachedUnixIdentity>(unix_read->value).mtime, -5);
  auto array_form = nlohmann::json::parse(R"(["unix",1,2,3,33188,1,-5,6,7,8])");
  auto array_read = read_cached_identity(array_form);
  ASSERT_TRUE(array_read.has_value()) << array_read.error().text();
  EXPECT_EQ(*array_read, *unix_read);
}

TEST(CachedIdentityJson, RefusesMalformedRecords) {
  const char* base =
      R"({"platform":"windows","volume_serial_number":5,"file_id":"00","bytes":10,"links":1,"last_write_time":133})";
  auto with = [&](const char* key, nlohmann::json value) {
    auto object = nlohmann::json::parse(base);
    object[key] = std::move(value);
    return object;
  };
  auto without = [&](const char* key) {
    auto object = nlohmann::json::parse(base);
    object.erase(key);
    return object;
  };
  for (const auto& bad : {
           with("extra", 1),
           with("platform", "Windows"),
           with("links", 4294967296ULL),
           with("bytes", -1),
           with("bytes", 1.5),
           with("file_id", 7),
           without("platform"),
           without("links"),
           nlohmann::json("windows"),
           nlohmann::json::array(),
       }) {
    EXPECT_FALSE(read_cached_identity(bad).has_value()) << bad.dump();
  }
  EXPECT_TRUE(read_cached_identity(with("links", 4294967295ULL)).has_value());
}

class CachedExecutableDigest : public primitives_testing::PrimitivesFolder {};

TEST_F(CachedExecutableDigest, SkipsHashingOnlyForAnEqualIdentityAndDigest) {
  write_file("tool", "binary bytes");
  auto dir = open_folder("");
  platform::OpenOptions options;
  auto file = platform::open_beneath(dir.get(), "tool", options);
  ASSERT_TRUE(file);
  const std::string real = common::sha256_hex(std::string_view("binary bytes"));
  const std::string recorded(64, 'a');  // what the cache says, deliberately not the real digest
  CachedIdentity cached{CachedWindowsIdentity{1, std::string(32, '0'), 12, 1, 100}};
  LaunchCacheLookup lookup = [&](std::string_view path, const CachedIdentity& identity, std::string_view digest) {
    return path == "/opt/tool" && identity == cached && digest == recorded;
  };
  EXPECT_EQ(cached_executable_digest(file->get(), cached, "/opt/tool", recorded, &lookup), recorded);
  auto changed = cached;
  std::get<CachedWindowsIdentity>(changed.value).last_write_time = 101;
  EXPECT_EQ(cached_executable_digest(file->get(), changed, "/opt/tool", recorded, &lookup), real);
  EXPECT_EQ(cached_executable_digest(file->get(), cached, "/opt/tool", recorded, nullptr), real);
  platform::inject_fault(platform::FaultPoint::read, platform::errors::io);
  EXPECT_EQ(cached_executable_digest(file->get(), cached, "/opt/tool", real, nullptr).error().text(),
            platform::SystemError{platform::errors::io}.text());
}

}  // namespace
}  // namespace quillory::path_policy
