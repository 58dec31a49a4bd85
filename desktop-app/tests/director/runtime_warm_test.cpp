// The runtime warm-up against a generated install whose programs are the stand-in tools: the
// summary line, the product event in the outbox, the pre-run failures and the engine warm.

#include "director/runtime_warm.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "diagnostics/runtime_status.h"
#include "local_state/connection.h"
#include "local_state/product_events.h"
#include "native/failure_reasons.h"
#include "runtime/director_runtime.h"
#include "runtime/director_standin.h"
#include "support/file_text.h"
#include "support/mkdtemp_folder.h"
#include "support/product_events.h"

namespace quillory::director {
namespace {

namespace fs = std::filesystem;

class RuntimeWarmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-runtime-warm-");
    ASSERT_FALSE(folder_.empty());
    support_ = folder_ / "support";
    fs::create_directories(support_);
    db_ = support_ / "state.sqlite3";
    settings_.engine_warm = [] { return common::ok(); };
    settings_.codex_limit = std::chrono::seconds(20);
  }
  void TearDown() override { test_support::remove_temp_folder(folder_); }

  runtime::testing::DirectorStandIn standin(const std::string& coordinator) {
    return runtime::testing::DirectorStandIn(folder_ / "install", test_support::read_text(QUILLORY_STANDIN_TOOLS),
                                             coordinator);
  }

  // Runs the warm-up and answers its standard error.
  std::string warm(const runtime::testing::DirectorStandIn& install) {
    settings_.documents = install.documents();
    ::testing::internal::CaptureStderr();
    warm_director_runtime(install.tree.root, support_, db_, settings_);
    return ::testing::internal::GetCapturedStderr();
  }

  nlohmann::json event_metadata() {
    auto events = test_support::queued_product_events(db_, "desktop.runtime_warm");
    if (events.empty()) {
      ADD_FAILURE() << "no desktop.runtime_warm event";
      return nlohmann::json::object();
    }
    return events.front();
  }

  fs::path folder_;
  fs::path support_;
  fs::path db_;
  WarmUpSettings settings_;
};

TEST_F(RuntimeWarmTest, EveryStepRunsAndTheNodeRunSeesOnlyItsCompileCache) {
  auto install = standin("exit 0\n");
  install.write();
  const std::string log = warm(install);
  EXPECT_NE(log.find(":ready:godot_editor:"), std::string::npos) << log;
  EXPECT_NE(log.find("ms:ready:engine_pre_run:ran:"), std::string::npos) << log;
  EXPECT_EQ(log.find("director_engine_pre_run_failed:"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(support_ / kWarmFolderName));
  EXPECT_EQ(test_support::read_text(install.tree.root / "coordinator/coordinator.mjs.env"),
            "NODE_COMPILE_CACHE=" + (support_ / "node-compile-cache").string() + "\n");

  const nlohmann::json metadata = event_metadata();
  EXPECT_EQ(metadata["director"], "ready");
  EXPECT_EQ(metadata["godot"], "ready");
  EXPECT_EQ(metadata["enginePreRun"], "ran");
  EXPECT_TRUE(metadata.contains("codexInitializeMs")) << metadata.dump();
  EXPECT_FALSE(metadata.contains("enginePreRunFailure"));
}

TEST_F(RuntimeWarmTest, PreRunFailuresAreReportedInOrder) {
  auto install = standin("exit 3\n");
  install.drop_file("codex/rg");
  install.write();
  const std::string log = warm(install);
  EXPECT_NE(log.find("engine_pre_run:failed:"), std::string::npos) << log;
  EXPECT_NE(log.find("director_engine_pre_run_failed:node:exit_3\n"), std::string::npos) << log;
  EXPECT_NE(log.find("director_engine_pre_run_failed:rg:unbound\n"), std::string::npos) << log;
  const nlohmann::json metadata = event_metadata();
  EXPECT_EQ(metadata["enginePreRun"], "failed");
  EXPECT_EQ(metadata["enginePreRunFailure"], native::sanitize_event_text("node:exit_3"));
  EXPECT_TRUE(metadata.contains("codexInitializeMs"));
}

TEST_F(RuntimeWarmTest, AHangingNodeRunIsEndedWithItsGroup) {
  auto install = standin("hang\n");
  install.write();
  settings_.command_limit = std::chrono::milliseconds(400);
  const std::string log = warm(install);
  EXPECT_NE(log.find("director_engine_pre_run_failed:node:timed_out\n"), std::string::npos) << log;
  const std::string pid_text = test_support::read_text(install.tree.root / "coordinator/coordinator.mjs.pid");
  ASSERT_FALSE(pid_text.empty());
  EXPECT_EQ(::kill(-std::stoi(pid_text), 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(RuntimeWarmTest, TwoWarmUpsProveOnce) {
  auto install = standin("exit 0\n");
  install.write();
  EXPECT_NE(warm(install).find("ms:ready:godot_editor:"), std::string::npos);
  auto first = runtime::director_runtime_proof_for_root(install.tree.root, support_, install.documents());
  ASSERT_TRUE(first) << first.error().text();
  // Without its documents the runtime cannot be proved anew: a second warm-up that is ready
  // used the proof the first one made.
  settings_.documents.reset();
  ::testing::internal::CaptureStderr();
  warm_director_runtime(install.tree.root, support_, db_, settings_);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ms:ready:godot_editor:"), std::string::npos) << log;
  EXPECT_NE(log.find("engine_pre_run:ran:"), std::string::npos) << log;
  auto again = runtime::director_runtime_proof_for_root(install.tree.root, support_, std::nullopt);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->get(), first->get());
}

TEST_F(RuntimeWarmTest, AFailedProofSkipsThePreRun) {
  auto install = standin("exit 0\n");  // documents only: nothing is installed
  const std::string log = warm(install);
  EXPECT_NE(log.find("ms:unavailable:godot_editor:"), std::string::npos) << log;
  EXPECT_NE(log.find(":engine_pre_run:skipped:0ms\n"), std::string::npos) << log;
  const nlohmann::json metadata = event_metadata();
  EXPECT_EQ(metadata["director"], "unavailable");
  EXPECT_EQ(metadata["enginePreRun"], "skipped");
  EXPECT_FALSE(metadata.contains("codexInitializeMs"));
  EXPECT_FALSE(metadata.contains("enginePreRunFailure"));
}

TEST_F(RuntimeWarmTest, APanickingEngineWarmIsReportedAsSuch) {
  auto install = standin("exit 0\n");
  settings_.engine_warm = []() -> common::Result<void> { throw std::runtime_error("engine warm broke"); };
  const std::string log = warm(install);
  EXPECT_NE(log.find("godot_warm_failed:godot_warm_panicked\n"), std::string::npos) << log;
  EXPECT_NE(log.find(":godot_editor:0ms:unavailable:"), std::string::npos) << log;
  EXPECT_EQ(diagnostics::engine_runtime_error(), std::optional<std::string>("godot_warm_panicked"));
  const nlohmann::json metadata = event_metadata();
  EXPECT_EQ(metadata["godot"], "unavailable");
  EXPECT_EQ(metadata["godotMs"], 0);
  EXPECT_EQ(metadata["godotReason"], "godot_warm_panicked");
}

TEST(WarmFolder, RemovalOfAMissingFolderSucceeds) {
  EXPECT_TRUE(remove_warm_folder("/nonexistent/quillory-warm-folder"));
  platform::ChildSpec command;
  ASSERT_TRUE(node_compile_cache_env(command, "/support"));
  EXPECT_EQ(*command.environment, std::vector<std::string>{"NODE_COMPILE_CACHE=/support/node-compile-cache"});
  EXPECT_FALSE(node_compile_cache_env(command, "relative"));
}

}  // namespace
}  // namespace quillory::director
