#include "framework/single_instance.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <glib/gstdio.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/local_socket.h"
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

  // Once the first copy has ended (its lock let go), the next start takes over.
  server->stop();
  server.reset();
  auto next = SingleInstanceServer::claim(folder, second);
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstanceServer>>(*next));
}

namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <class T>
bool holds(const common::Result<ClaimOutcome>& outcome) {
  return outcome && std::holds_alternative<T>(*outcome);
}

std::string reason_of(const common::Result<ClaimOutcome>& outcome) {
  if (!outcome) return "error:" + outcome.error().text();
  if (auto* refused = std::get_if<NotAnswering>(&*outcome)) return refused->reason;
  return "";
}

TEST(SingleInstance, HandOverMessagesOverTheLimitDropWholeArgumentsFromTheEnd) {
  SecondLaunch launch{{"quillory-desktop", std::string(600, 'a'), std::string(600, 'b')}, "/home/u"};
  FittedLaunch whole = fit_second_launch(launch, 4096);
  EXPECT_EQ(whole.dropped, 0u);
  EXPECT_EQ(whole.launch, launch);

  FittedLaunch cut = fit_second_launch(launch, 1000);
  EXPECT_EQ(cut.dropped, 1u);
  EXPECT_EQ(cut.launch.arguments, (std::vector<std::string>{"quillory-desktop", std::string(600, 'a')}));
  EXPECT_LE(encode_second_launch(cut.launch).size() + 1, 1000u);

  FittedLaunch bare = fit_second_launch(launch, 40);
  EXPECT_EQ(bare.dropped, 3u);
  EXPECT_TRUE(bare.launch.arguments.empty());
  EXPECT_EQ(bare.launch.working_folder, "/home/u");
}

TEST(SingleInstance, TheGuardFolderIsTheRuntimeFolderOnlyWhenItIsTheUsersOwnAndShort) {
  testing::TempDir temp;
  const std::uint32_t uid = static_cast<std::uint32_t>(::geteuid());
  const std::string own = temp.path() + "/own";
  const std::string fallback = own + "/quillory-" + std::to_string(uid) + "/com.quillory.test";
  auto folder_with = [&](const std::string& name, fs::perms perms) {
    const std::string path = temp.path() + "/" + name;
    fs::create_directory(path);
    fs::permissions(path, perms, fs::perm_options::replace);
    return path;
  };
  const std::string good = folder_with("good", fs::perms::owner_all);
  const std::string shared = folder_with("shared", fs::perms::all);
  const std::string group = folder_with("group", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const std::string link = temp.path() + "/link";
  fs::create_directory_symlink(good, link);
  const std::string file = temp.path() + "/file";
  std::ofstream(file) << "x";
  std::string deep = folder_with(std::string(90, 'd'), fs::perms::owner_all);

  struct Case {
    std::string what;
    std::optional<std::string> runtime;
    std::uint32_t uid;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"the user's own 0700 folder", good, uid, good + "/com.quillory.test"},
      {"no runtime folder", std::nullopt, uid, fallback},
      {"world-writable", shared, uid, fallback},
      {"open to the group", group, uid, fallback},
      {"a link", link, uid, fallback},
      {"a file", file, uid, fallback},
      {"missing", temp.path() + "/missing", uid, fallback},
      {"another user's", good, uid + 1, own + "/quillory-" + std::to_string(uid + 1) + "/com.quillory.test"},
      {"too long for a socket address", deep, uid, fallback},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_EQ(choose_single_instance_folder(test.runtime, own, "com.quillory.test", test.uid), test.expected);
  }

  // Our own folder is made owner-only on the claim, one level up as well.
  fs::create_directory(own);
  auto first = SingleInstanceServer::claim(fallback, {{"first"}, "/"});
  ASSERT_TRUE(holds<std::unique_ptr<SingleInstanceServer>>(first)) << reason_of(first);
  for (const std::string& made : {fallback, fs::path(fallback).parent_path().string()}) {
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
  }
  // A folder above ours that others may write to is refused.
  const std::string open_parent = folder_with("open", fs::perms::all);
  auto refused = SingleInstanceServer::claim(open_parent + "/com.quillory.test", {{"first"}, "/"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "single_instance_folder_failed:parent_not_private");
}

TEST(SingleInstance, AStartThatCannotHandOverIsToldSoAndNeverBecomesAFirstCopy) {
  testing::TempDir temp;
  const std::string folder = temp.path() + "/com.quillory.test";
  const std::string socket_path = folder + "/single-instance.sock";
  const std::string lock_path = folder + "/single-instance.lock";
  ClaimTimes quick;
  quick.lock_deadline = 300ms;
  quick.hand_over_deadline = 300ms;
  quick.retry_interval = 10ms;
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);

  {
    SCOPED_TRACE("a lock held by another copy that never listens: refused within the deadline, on the clock seam");
    int held = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    platform::FakeClock fake;
    platform::ScopedClockOverride seam(fake);
    ClaimTimes long_wait = quick;
    long_wait.lock_deadline = 60s;
    auto second = SingleInstanceServer::claim(folder, {{"second"}, "/"}, long_wait);
    EXPECT_TRUE(holds<NotAnswering>(second)) << reason_of(second);
    EXPECT_GE(fake.total_slept(), 60s);
    EXPECT_LE(fake.total_slept(), 61s);

    SCOPED_TRACE("a listener that accepts nothing (a frozen first copy): refused after the hand-over deadline");
    auto frozen = platform::listen_local(socket_path, 1);
    ASSERT_TRUE(frozen);
    auto again = SingleInstanceServer::claim(folder, {{"second", std::string(1 << 19, 'x')}, "/"}, quick);
    EXPECT_TRUE(holds<NotAnswering>(again)) << reason_of(again);
    EXPECT_NE(reason_of(again).find("single_instance_handoff_failed:"), std::string::npos) << reason_of(again);
    frozen->reset();
    fs::remove(socket_path);

    SCOPED_TRACE("a folder planted at the socket path is refused, never entered");
    fs::create_directory(socket_path);
    auto planted = SingleInstanceServer::claim(folder, {{"second"}, "/"}, quick);
    EXPECT_EQ(reason_of(planted), "single_instance_socket_path_refused:directory");
    fs::remove(socket_path);
    fs::create_symlink(temp.path(), socket_path);
    auto linked = SingleInstanceServer::claim(folder, {{"second"}, "/"}, quick);
    EXPECT_EQ(reason_of(linked), "single_instance_socket_path_refused:link");
    fs::remove(socket_path);
    ::close(held);
  }

  {
    SCOPED_TRACE("a listener of another user never receives the arguments");
    int raw = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(raw, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
    ASSERT_EQ(::bind(raw, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    int held = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The kernel records the listener's credentials when it starts to listen.
      if (::setuid(65534) != 0 || ::listen(raw, 4) != 0) ::_exit(1);
      (void)::write(ready[1], "r", 1);
      ::pause();
      ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    auto refused = SingleInstanceServer::claim(folder, {{"second", "quillory://sign-in?code=secret"}, "/"}, quick);
    EXPECT_EQ(reason_of(refused), "single_instance_peer_refused:uid=65534");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(raw);
    ::close(held);
    fs::remove(socket_path);
  }

  {
    SCOPED_TRACE("a folder planted at the lock path: the guard cannot be set up, nobody starts");
    fs::remove(lock_path);
    fs::create_directory(lock_path);
    auto planted = SingleInstanceServer::claim(folder, {{"first"}, "/"}, quick);
    ASSERT_FALSE(planted);
    EXPECT_TRUE(planted.error().text().starts_with("single_instance_lock_failed:")) << planted.error().text();
    fs::remove(lock_path);
    fs::create_symlink(temp.path() + "/elsewhere", lock_path);
    auto linked = SingleInstanceServer::claim(folder, {{"first"}, "/"}, quick);
    ASSERT_FALSE(linked);
    EXPECT_FALSE(fs::exists(temp.path() + "/elsewhere"));
    fs::remove(lock_path);
  }

  {
    SCOPED_TRACE("the lock holder with a folder planted at its socket path is still the first copy");
    fs::create_directory(socket_path);
    auto first = SingleInstanceServer::claim(folder, {{"first"}, "/"}, quick);
    ASSERT_TRUE(holds<std::unique_ptr<SingleInstanceServer>>(first)) << reason_of(first);
    auto& server = std::get<std::unique_ptr<SingleInstanceServer>>(*first);
    EXPECT_FALSE(server->listening());
    EXPECT_TRUE(server->start([](SecondLaunch) {}));
    server->stop();
    EXPECT_TRUE(fs::is_directory(socket_path));
    // While it holds the lock, a later start is refused rather than starting beside it.
    auto second = SingleInstanceServer::claim(folder, {{"second"}, "/"}, quick);
    EXPECT_EQ(reason_of(second), "single_instance_socket_path_refused:directory");
  }
}

}  // namespace
}  // namespace quillory::framework
