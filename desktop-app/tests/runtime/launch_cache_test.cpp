#include "runtime/launch_cache.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "common/json.h"
#include "platform/fault_seam.h"
#include "runtime_files.h"
#include "support/mkdtemp_folder.h"

namespace quillory::runtime {
namespace {

namespace fs = std::filesystem;
using path_policy::CachedIdentity;
using path_policy::CachedUnixIdentity;

const std::string kDigest(64, 'a');

CachedIdentity sample_identity() {
  return CachedIdentity{CachedUnixIdentity{1, 2, 3, 0755, 1, 100, 5, 200, 6}};
}

class LaunchCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-launch-cache-");
    path_ = (folder_ / "cache" / std::string(kRuntimeLaunchCacheFileName)).string();
  }
  void TearDown() override { test_support::remove_temp_folder(folder_); }
  fs::path folder_;
  std::string path_;
  platform::ScopedFaults faults_;
};

TEST_F(LaunchCacheTest, MissingForeignOrBadFilesGiveAnEmptyCache) {
  EXPECT_TRUE(load_runtime_launch_cache(path_, "install-a").files().empty());
  {
    auto cache = load_runtime_launch_cache(path_, "install-a");
    record_launch_cache_entry(cache, "k", sample_identity(), kDigest);
    ASSERT_TRUE(save_runtime_launch_cache(cache));
  }
  EXPECT_EQ(load_runtime_launch_cache(path_, "install-a").files().size(), 1U);
  EXPECT_TRUE(load_runtime_launch_cache(path_, "install-b").files().empty());
  const std::string good = test_support::read_text(path_);
  for (const std::string& bad :
       {std::string("not json"), std::string("{}"),
        std::string(good).replace(good.find("quillory.runtimeLaunchCache.v1"), 30, "quillory.runtimeLaunchCache.v2"),
        std::string(good).replace(good.find("\"unix\""), 6, "\"mars\"")}) {
    testing::write_file(path_, bad);
    EXPECT_TRUE(load_runtime_launch_cache(path_, "install-a").files().empty()) << bad;
  }
  // Entries with an empty key or a digest that is not 64 lowercase hex digits are dropped alone.
  const std::string identity = path_policy::cached_identity_to_json(sample_identity()).dump();
  const auto entry = [&](const std::string& key, const std::string& digest) {
    return "\"" + key + "\":{\"identity\":" + identity + ",\"sha256\":\"" + digest + "\"}";
  };
  const std::string mixed =
      "{\"schemaVersion\":\"quillory.runtimeLaunchCache.v1\",\"installIdentity\":\"install-a\",\"files\":{" +
      entry("", kDigest) + "," + entry("upper", std::string(64, 'A')) + "," + entry("short", "abc") + "," +
      entry("k", kDigest) + "}}";
  testing::write_file(path_, mixed);
  auto loaded = load_runtime_launch_cache(path_, "install-a");
  ASSERT_EQ(loaded.files().size(), 1U) << mixed;
  EXPECT_TRUE(loaded.files().contains("k"));
}

TEST_F(LaunchCacheTest, OnlyAnEntryEqualInEveryMemberAndDigestMatches) {
  auto cache = load_runtime_launch_cache(path_, "install");
  record_launch_cache_entry(cache, "k", sample_identity(), kDigest);
  record_launch_cache_entry(cache, "", sample_identity(), kDigest);
  record_launch_cache_entry(cache, "upper", sample_identity(), std::string(64, 'A'));
  EXPECT_EQ(cache.files().size(), 1U);
  EXPECT_TRUE(launch_cache_entry_matches(cache, "k", sample_identity(), kDigest));
  EXPECT_FALSE(launch_cache_entry_matches(cache, "k", sample_identity(), std::string(64, 'A')));
  EXPECT_FALSE(launch_cache_entry_matches(cache, "k", sample_identity(), std::string(64, 'b')));
  EXPECT_FALSE(launch_cache_entry_matches(cache, "other", sample_identity(), kDigest));
  for (int member = 0; member < 9; ++member) {
    CachedUnixIdentity changed = std::get<CachedUnixIdentity>(sample_identity().value);
    std::uint64_t* unsigned_members[] = {&changed.device, &changed.inode, &changed.bytes, &changed.nlink};
    std::int64_t* signed_members[] = {&changed.mtime, &changed.mtime_nsec, &changed.ctime, &changed.ctime_nsec};
    if (member < 4) {
      *unsigned_members[member] += 1;
    } else if (member < 8) {
      *signed_members[member - 4] += 1;
    } else {
      changed.mode ^= 1;
    }
    EXPECT_FALSE(launch_cache_entry_matches(cache, "k", CachedIdentity{changed}, kDigest)) << member;
  }
}

TEST_F(LaunchCacheTest, SavesExactCompactBytesInKeyOrder) {
  auto cache = load_runtime_launch_cache(path_, "unix-exe:x");
  record_launch_cache_entry(cache, "runtime.git/executable", sample_identity(), kDigest);
  record_launch_cache_entry(cache, "a/b", sample_identity(), std::string(64, 'b'));
  ASSERT_TRUE(save_runtime_launch_cache(cache));
  const std::string identity =
      "{\"platform\":\"unix\",\"device\":1,\"inode\":2,\"bytes\":3,\"mode\":493,\"nlink\":1,\"mtime\":100,"
      "\"mtime_nsec\":5,\"ctime\":200,\"ctime_nsec\":6}";
  EXPECT_EQ(test_support::read_text(path_),
            "{\"schemaVersion\":\"quillory.runtimeLaunchCache.v1\",\"installIdentity\":\"unix-exe:x\",\"files\":{"
            "\"a/b\":{\"identity\":" + identity + ",\"sha256\":\"" + std::string(64, 'b') + "\"},"
            "\"runtime.git/executable\":{\"identity\":" + identity + ",\"sha256\":\"" + kDigest + "\"}}}");
}

TEST_F(LaunchCacheTest, ACachedPinReadsNothingAndAMissRecordsTheDigest) {
  const fs::path file = folder_ / "tool";
  testing::write_file(file, "tool bytes");
  const std::string digest = testing::digest_of_file(file);
  auto cache = load_runtime_launch_cache(path_, "install");
  auto first = pin_executable_with_digest_cached(file.string(), 10, digest, "windows_tool", cache, "tool");
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_TRUE(launch_cache_entry_matches(cache, "tool", cached_identity_of(first->identity), digest));
  platform::inject_fault(platform::FaultPoint::read, platform::errors::io, 100);
  auto second = pin_with_optional_cache(file.string(), 10, digest, "windows_tool", &cache, "tool");
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(pin_with_optional_cache(file.string(), 10, digest, "windows_tool", nullptr, "tool").error().code(),
            "pinned_windows_tool_read_failed");
}

TEST_F(LaunchCacheTest, TwoThreadsSavingDifferentKeysKeepBoth) {
  auto save_key = [this](std::string key) {
    for (int round = 0; round < 20; ++round) {
      auto cache = load_runtime_launch_cache(path_, "install");
      record_launch_cache_entry(cache, key + std::to_string(round), sample_identity(), kDigest);
      ASSERT_TRUE(save_runtime_launch_cache(cache));
    }
  };
  std::thread a(save_key, "a");
  std::thread b(save_key, "b");
  a.join();
  b.join();
  EXPECT_EQ(load_runtime_launch_cache(path_, "install").files().size(), 40U);
}

TEST_F(LaunchCacheTest, KilledSavesLeaveAWholeOldOrNewFile) {
  {
    auto cache = load_runtime_launch_cache(path_, "install");
    record_launch_cache_entry(cache, "seed", sample_identity(), kDigest);
    ASSERT_TRUE(save_runtime_launch_cache(cache));
  }
  for (int kill_round = 0; kill_round < 8; ++kill_round) {
    const pid_t saver = ::fork();
    if (saver == 0) {
      for (int n = 0;; ++n) {
        auto cache = load_runtime_launch_cache(path_, "install");
        for (int k = 0; k < 300; ++k) {
          record_launch_cache_entry(cache, "key" + std::to_string(n % 7) + "-" + std::to_string(k), sample_identity(),
                                    kDigest);
        }
        (void)save_runtime_launch_cache(cache);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15 + kill_round * 7));
    ::kill(saver, SIGKILL);
    int status = 0;
    ::waitpid(saver, &status, 0);
    auto parsed = common::parse_json_strict(test_support::read_text(path_));
    ASSERT_TRUE(parsed) << kill_round;
    EXPECT_FALSE(load_runtime_launch_cache(path_, "install").files().empty());
  }
}

}  // namespace
}  // namespace quillory::runtime

namespace quillory::runtime {
namespace {

TEST(InstallIdentity, NamesTheRunningExecutableByDeviceInodeSizeLinksAndTimes) {
  PinnedFileIdentity identity;
  identity.volume_id = 0x2a;
  identity.inode = 0xabc;
  identity.size = 1234;
  identity.link_count = 1;
  identity.modified_ns = 1'700'000'000'123'456'789;
  identity.changed_ns = 1'700'000'001'000'000'000;
  EXPECT_EQ(format_install_identity(identity),
            "unix-exe:000000000000002a:0000000000000abc:1234:1:1700000000123456789:1700000001000000000");
  auto own = current_install_identity();
  ASSERT_TRUE(own) << own.error().text();
  EXPECT_TRUE(own->starts_with("unix-exe:"));
  EXPECT_EQ(*current_install_identity(), *own);
}

}  // namespace
}  // namespace quillory::runtime
