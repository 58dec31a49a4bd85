// The coordinator's start, environment and job clean-up, with the coordinator stand-in as the
// runtime's node in a stand-in install.
#include "director/coordinator_child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "native/job_processes.h"
#include "runtime/director_runtime.h"
#include "runtime/director_standin.h"
#include "support/file_text.h"
#include "support/mkdtemp_folder.h"

namespace quillory::director {
namespace {

namespace fs = std::filesystem;

bool process_runs(pid_t pid) {
  std::string stat = test_support::read_text(fs::path("/proc") / std::to_string(pid) / "stat");
  const auto close = stat.rfind(')');
  return !stat.empty() && close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

class CoordinatorChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-coordinator-child-");
    ASSERT_FALSE(folder_.empty());
    support_ = folder_ / "support";
    fs::create_directories(support_);
    install_ = std::make_unique<runtime::testing::DirectorStandIn>(
        folder_ / "install", test_support::read_text(QUILLORY_COORDINATOR_STANDIN), "// coordinator bundle\n");
    install_->write();
    auto proof = runtime::prove_director_runtime(install_->tree.root, install_->documents(), nullptr);
    ASSERT_TRUE(proof) << proof.error().text();
    node_ = proof->node_path;
    bundle_ = proof->coordinator_path;
  }
  void TearDown() override { test_support::remove_temp_folder(folder_); }

  fs::path beside() const { return fs::path(bundle_).parent_path(); }
  void scenario(const std::string& name) const { std::ofstream(beside() / "scenario") << name << "\n"; }

  platform::ChildSpec command() const {
    platform::ChildSpec spec;
    spec.program = node_;
    spec.arguments = {bundle_};
    spec.working_folder = beside().string();
    spec.input = spec.output = spec.error_output = platform::ChildStream::pipe;
    return spec;
  }

  CoordinatorEnvironmentSource source() const {
    CoordinatorEnvironmentSource source;
    source.variables = {{"PATH", "/usr/bin:/bin"}, {"USER", "someone"}, {"QUILLORY_HOOK", "x"},
                        {"TMPDIR", "/var/tmp"}, {"https_proxy", " http://p:8080 "}};
    source.git_program_folder = "/opt/quillory/runtime/git/bin";
    source.git_root = "/opt/quillory/runtime/git";
    return source;
  }

  SharedCoordinatorChild start(const std::string& name) {
    scenario(name);
    auto spec = command();
    EXPECT_TRUE(build_coordinator_environment(spec, support_, folder_ / "game", source()));
    auto started = spawn_coordinator_child(spec, node_);
    EXPECT_TRUE(started) << (started ? "" : started.error().text());
    if (!started) return nullptr;
    return build_director_child(std::move(started->process));
  }

  nlohmann::json record() const {
    return nlohmann::json::parse(test_support::read_text(beside() / "standin-record.json"), nullptr, false);
  }

  pid_t wait_for_file_pid(const std::string& name) const {
    for (int i = 0; i < 500; ++i) {
      const std::string text = test_support::read_text(beside() / name);
      if (!text.empty()) return static_cast<pid_t>(std::stoi(text));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }

  fs::path folder_, support_;
  std::unique_ptr<runtime::testing::DirectorStandIn> install_;
  std::string node_, bundle_;
};

TEST_F(CoordinatorChildTest, TheChildSeesExactlyTheBuiltEnvironmentAndItsArguments) {
  auto child = start("hang");
  ASSERT_TRUE(child);
  const std::uint32_t pid = child->process->pid();
  { platform::UniqueFd input = child->process->take_input(); }  // end of the request
  nlohmann::json seen;
  for (int i = 0; i < 500; ++i) {
    seen = record();
    if (seen.is_object() && seen.value("requestRead", false)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(seen.is_object());
  const std::string home = (folder_ / "game/.godot/quillory-director-home-v1").string();
  const std::vector<std::string> expected = {
      "NODE_COMPILE_CACHE=" + (support_ / "node-compile-cache").string(),
      "QUILLORY_BUNDLED_GIT_ROOT=/opt/quillory/runtime/git",
      "PATH=/opt/quillory/runtime/git/bin:/usr/bin:/bin",
      "HOME=" + home,
      "XDG_CONFIG_HOME=" + home + "/.config",
      "XDG_DATA_HOME=" + home + "/.local/share",
      "XDG_CACHE_HOME=" + home + "/.cache",
      "TMPDIR=/var/tmp",
      "NODE_USE_SYSTEM_CA=1",
      "HTTPS_PROXY=http://p:8080",
      "NODE_USE_ENV_PROXY=1"};
  EXPECT_EQ(seen["environment"].get<std::vector<std::string>>(), expected);
  EXPECT_EQ(seen["argv"].get<std::vector<std::string>>(), (std::vector<std::string>{node_, bundle_}));
  EXPECT_EQ(seen["folder"], beside().string());
  EXPECT_EQ(fs::status(beside() / "standin-record.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(prove_coordinator_job_cleanup(pid, *child));
  EXPECT_EQ(child->exit_code, 1u);  // killed by the clean-up
}

TEST_F(CoordinatorChildTest, AMissingProgramFailsTheSpawn) {
  auto spec = command();
  auto started = spawn_coordinator_child(spec, (folder_ / "install/node/missing").string());
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().text().starts_with("local_director_spawn_failed:")) << started.error().text();
}

TEST_F(CoordinatorChildTest, AnEarlyExitKeepsItsOwnCodeAndAnotherSignalReads128PlusIt) {
  auto early = start("early_exit");
  ASSERT_TRUE(early);
  const std::uint32_t pid = early->process->pid();
  ASSERT_TRUE(early->process->wait_for_end(std::chrono::seconds(5)).value_or(false));
  ASSERT_TRUE(prove_coordinator_job_cleanup(pid, *early));
  EXPECT_EQ(early->exit_code, 7u);

  fs::remove(beside() / "scenario");
  auto spec = command();
  ASSERT_TRUE(build_coordinator_environment(spec, support_, folder_ / "game", source()));
  auto started = spawn_coordinator_child(spec, node_);
  ASSERT_TRUE(started);
  auto killed = build_director_child(std::move(started->process));
  {
    platform::UniqueFd input = killed->process->take_input();
    const std::string request = R"({"message":"scenario:killed"})";
    ASSERT_EQ(::write(input.get(), request.data(), request.size()), static_cast<ssize_t>(request.size()));
  }
  ASSERT_TRUE(killed->process->wait_for_end(std::chrono::seconds(5)).value_or(false));
  ASSERT_TRUE(prove_coordinator_job_cleanup(killed->process->pid(), *killed));
  EXPECT_EQ(killed->exit_code, 128u + SIGKILL);
}

TEST_F(CoordinatorChildTest, AGrandchildOutlivingTheCoordinatorIsKilledAndAnOutsideProcessSurvives) {
  // A sentinel of this test, outside the coordinator's job.
  const pid_t sentinel = ::fork();
  if (sentinel == 0) {
    for (;;) ::pause();
  }
  auto child = start("grandchild");
  ASSERT_TRUE(child);
  const std::uint32_t pid = child->process->pid();
  { platform::UniqueFd input = child->process->take_input(); }
  const pid_t grandchild = wait_for_file_pid("grandchild.pid");
  ASSERT_GT(grandchild, 0);
  ASSERT_TRUE(child->process->wait_for_end(std::chrono::seconds(5)).value_or(false));
  EXPECT_TRUE(process_runs(grandchild));

  ASSERT_TRUE(prove_coordinator_job_cleanup(pid, *child));
  EXPECT_EQ(child->exit_code, 0u);  // it had ended by itself
  EXPECT_FALSE(process_runs(grandchild));
  EXPECT_TRUE(process_runs(sentinel));
  ::kill(sentinel, SIGKILL);
  ::waitpid(sentinel, nullptr, 0);
}

TEST_F(CoordinatorChildTest, APidMismatchKillsNothing) {
  auto child = start("grandchild_hang");
  ASSERT_TRUE(child);
  const std::uint32_t pid = child->process->pid();
  { platform::UniqueFd input = child->process->take_input(); }
  const pid_t grandchild = wait_for_file_pid("grandchild.pid");
  ASSERT_GT(grandchild, 0);
  auto refused = prove_coordinator_job_cleanup(pid + 1, *child);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "local_director_windows_job_authority_changed");
  EXPECT_TRUE(process_runs(static_cast<pid_t>(pid)));
  EXPECT_TRUE(process_runs(grandchild));
  ASSERT_TRUE(prove_coordinator_job_cleanup(pid, *child));
  EXPECT_FALSE(process_runs(grandchild));

  CoordinatorChild empty;
  auto missing = prove_coordinator_job_cleanup(pid, empty);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "local_director_windows_job_authority_missing");
}

TEST(CoordinatorEnvironment, FailuresAndTheProgramsOwnPath) {
  struct Case {
    std::map<std::string, std::string> variables;
    std::optional<std::filesystem::path> git;
    std::string expected;  // the error, or the PATH entry when it succeeds
  };
  const std::vector<Case> cases = {
      {{{"PATH", ""}}, "/opt/git/bin", "local_director_windows_path_missing"},
      {{}, std::nullopt, "local_director_windows_path_missing"},
      {{{"PATH", "/bin"}}, "/opt/a:b/bin", "local_director_windows_path_invalid:path segment contains `:`"},
      {{{"PATH", "/bin"}}, "relative/bin", "pinned_windows_process_argument_path_invalid"},
      {{{"PATH", "/bin"}, {"TMPDIR", "tmp"}}, std::nullopt, "local_director_windows_temp_missing"},
      {{{"PATH", "/bin::/usr/bin"}}, std::nullopt, "PATH=/bin::/usr/bin"},
  };
  for (const Case& c : cases) {
    CoordinatorEnvironmentSource source;
    source.variables = c.variables;
    source.git_program_folder = c.git;
    platform::ChildSpec spec;
    auto built = build_coordinator_environment(spec, "/support", "/games/orbit", source);
    if (built) {
      EXPECT_NE(std::find(spec.environment->begin(), spec.environment->end(), c.expected), spec.environment->end());
      EXPECT_EQ(std::count_if(spec.environment->begin(), spec.environment->end(),
                              [](const std::string& e) { return e.starts_with("TMPDIR=") || e.starts_with("QUILLORY_BUNDLED"); }),
                0);
    } else {
      EXPECT_EQ(built.error().text(), c.expected);
    }
  }
}

TEST(CoordinatorProxy, InheritedVariablesOrTheSessionsManualProxy) {
  using Pairs = EnvironmentPairs;
  const auto with = [](std::map<std::string, std::string> variables, std::optional<SystemProxyValues> session) {
    CoordinatorEnvironmentSource source;
    source.variables = std::move(variables);
    source.system_proxy = std::move(session);
    return read_system_proxy_settings(source);
  };
  const SystemProxyValues manual{true, "proxyhost:3128", std::nullopt};
  EXPECT_EQ(with({{"HTTPS_PROXY", " http://p:8080 "}}, manual),
            (Pairs{{"HTTPS_PROXY", "http://p:8080"}, {"NODE_USE_ENV_PROXY", "1"}}));
  EXPECT_EQ(with({{"http_proxy", "http://l:1"}, {"HTTP_PROXY", "http://u:2"}}, std::nullopt),
            (Pairs{{"HTTP_PROXY", "http://u:2"}, {"NODE_USE_ENV_PROXY", "1"}}));
  EXPECT_EQ(with({{"NO_PROXY", "x"}}, std::nullopt), Pairs{});
  EXPECT_EQ(with({{"NO_PROXY", "x"}}, manual),
            (Pairs{{"HTTPS_PROXY", "http://proxyhost:3128"}, {"HTTP_PROXY", "http://proxyhost:3128"},
                   {"NO_PROXY", "localhost,127.0.0.1,::1"}, {"NODE_USE_ENV_PROXY", "1"}}));
  EXPECT_EQ(with({}, SystemProxyValues{true, "http=a:80;https=b:443", std::nullopt})[0].second, "http://b:443");
  EXPECT_EQ(with({}, SystemProxyValues{true, "HTTP = a:80", std::nullopt})[0].second, "http://a:80");
  EXPECT_EQ(with({}, SystemProxyValues{true, "https://secure:443", std::nullopt})[0].second, "https://secure:443");
  for (const char* refused : {"socks=s:1080", "a:80 b:81", "a:80;b:81"}) {
    EXPECT_EQ(with({}, SystemProxyValues{true, refused, std::nullopt}), Pairs{}) << refused;
  }
  EXPECT_EQ(with({}, SystemProxyValues{false, "proxyhost:3128", std::nullopt}), Pairs{});
  const auto bypass = with({}, SystemProxyValues{true, "p:1", "<local>;*.corp.example; 10.*;localhost;a b;x,y"});
  EXPECT_EQ(bypass[2], (std::pair<std::string, std::string>{"NO_PROXY", "localhost,127.0.0.1,::1,.corp.example,10.*"}));
}

}  // namespace
}  // namespace quillory::director
