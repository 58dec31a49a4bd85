// The request hand-off and the output follower against the coordinator's stand-in, run as a
// real process beside a bundle file with its scenario named in a file there.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "director/coordinator_handoff.h"
#include "director/coordinator_output.h"
#include "director/coordinator_pipes.h"
#include "director/director_children.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "runtime/child_streams.h"
#include "turn_output_fixture.h"
#include "followed_child.h"

namespace quillory::director {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class CoordinatorStandinTurn : public testing::TurnOutputTest {
 protected:
  // The stand-in started on `scenario`, its three pipes served as a turn serves them.
  SharedDirectorChild start(const std::string& scenario) {
    const fs::path bundle_folder = folder_ / ("bundle-" + std::to_string(runs_++));
    fs::create_directories(bundle_folder);
    std::ofstream(bundle_folder / "localDesktopCoordinator.mjs") << "// bundle\n";
    std::ofstream(bundle_folder / "scenario") << scenario;
    platform::ChildSpec spec;
    spec.program = QUILLORY_COORDINATOR_STANDIN;
    spec.arguments = {(bundle_folder / "localDesktopCoordinator.mjs").string()};
    spec.working_folder = bundle_folder.string();
    spec.input = platform::ChildStream::pipe;
    return testing::start_followed_child(std::move(spec));
  }

  runtime::SecretBytes request(std::size_t padding = 0) const {
    nlohmann::json body = {{"chatId", chat_id_},
                           {"operationId", state_.turn.turn_key},
                           {"appSupportRootPath", db_path_.parent_path().string()},
                           {"message", std::string(padding, 'm')}};
    return runtime::SecretBytes(body.dump());
  }

  CoordinatorOutputFollow follow(const SharedDirectorChild& child) {
    CoordinatorOutputFollow f;
    f.child = child.get();
    f.deadline = platform::clock().now() + 1h;
    f.control = state_.turn.control;
    f.chat_id = chat_id_;
    f.operation_id = state_.turn.turn_key;
    f.output = &state_;
    f.state_database = db_path_;
    f.support_folder = db_path_.parent_path();
    return f;
  }

  static void end(DirectorChild& child) {
    (void)child.process->signal_group(platform::ChildSignal::kill);
    (void)child.process->reap();
    if (child.stdin_slot.thread) (void)child.stdin_slot.thread->join();
  }

  int runs_ = 0;
};

TEST_F(CoordinatorStandinTurn, ACoordinatorThatDiesAtStartIsDescribedByItsNodeError) {
  auto child = start("type_error");
  auto handed = write_coordinator_request(*child, request(1 << 20), nullptr);
  ASSERT_FALSE(handed);
  // Node writes the throwing line of the script first; the cause comes from the error line.
  EXPECT_EQ(handed.error().text(),
            "local_director_write_failed:Broken pipe (os error 32) coordinator=exit_1 "
            "cause=unexpected_err_invalid_arg_type stderr=file:///coordinator/coordinator.mjs:88")
      << handed.error().text();
  end(*child);
}

TEST_F(CoordinatorStandinTurn, ACoordinatorThatNeverReadsTimesOutOnTheTurnClock) {
  auto child = start("never_read");
  platform::FakeClock clock;
  platform::ScopedClockOverride use(clock);
  auto handed = write_coordinator_request(*child, request(1 << 20), nullptr);
  ASSERT_FALSE(handed);
  EXPECT_EQ(handed.error().text(),
            "local_director_write_timed_out:the coordinator had not taken its request after 60 s coordinator=running");
  end(*child);
}

TEST_F(CoordinatorStandinTurn, SilentAndSoundTurnsFollowedToTheirEnd) {
  {
    auto child = start("silent");
    ASSERT_TRUE(write_coordinator_request(*child, request(), nullptr));
    auto outcome = read_coordinator_output(follow(child));
    ASSERT_TRUE(outcome) << outcome.error().text();
    ASSERT_FALSE(outcome->response);
    EXPECT_EQ(outcome->response.error().text(), "local_director_response_incomplete");
    EXPECT_EQ(outcome->exit_code, 0u);
  }
  {
    auto child = start("happy");
    ASSERT_TRUE(write_coordinator_request(*child, request(), nullptr));
    auto outcome = read_coordinator_output(follow(child));
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_TRUE(outcome->response) << outcome->response.error().text();
    const auto rows = messages();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().content, "Hello");
  }
}

}  // namespace
}  // namespace quillory::director
