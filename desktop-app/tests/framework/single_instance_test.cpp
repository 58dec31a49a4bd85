#include "framework/single_instance.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <glib/gstdio.h>

#include "process_support.h"

namespace quillory::framework {
namespace {

TEST(SingleInstance, HandOverMessagesAreReadStrictly) {
  SecondLaunch launch{{"/usr/bin/quillory-desktop", "quillory://browser/x", "ünïcode"}, "/home/u"};
  auto decoded = decode_second_launch(encode_second_launch(launch));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, launch);
  for (std::string_view bad : {"", "[]", R"({"args":[]})", R"({"args":[1],"cwd":""})", R"({"args":[],"cwd":"","x":1})",
                               R"({"args":"a","cwd":""})"}) {
    EXPECT_FALSE(decode_second_launch(bad)) << bad;
  }
}

TEST(SingleInstance, ASecondClaimHandsItsLaunchToTheFirst) {
  testing::TempDir temp;
  std::string folder = temp.path() + "/com.quillory.test";
  auto first = SingleInstanceServer::claim(folder, {{"first"}, "/"});
  ASSERT_TRUE(first) << first.error().text();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstanceServer>>(*first));
  auto& server = std::get<std::unique_ptr<SingleInstanceServer>>(*first);

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<SecondLaunch> launches;
  ASSERT_TRUE(server->start([&](SecondLaunch launch) {
    std::lock_guard guard(mutex);
    launches.push_back(std::move(launch));
    arrived.notify_all();
  }));

  // The folder is the user's alone.
  GStatBuf facts{};
  ASSERT_EQ(g_stat(folder.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0700u);

  SecondLaunch second{{"quillory-desktop", "quillory://research/abc"}, "/tmp"};
  auto handed = SingleInstanceServer::claim(folder, second);
  ASSERT_TRUE(handed) << handed.error().text();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*handed));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return !launches.empty(); }));
    EXPECT_EQ(launches.front(), second);
  }

  // Once the first copy stops, the next start takes over (the socket file is gone or stale).
  server->stop();
  auto next = SingleInstanceServer::claim(folder, second);
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstanceServer>>(*next));
}

}  // namespace
}  // namespace quillory::framework
