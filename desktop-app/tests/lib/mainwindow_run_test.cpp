// What the application run sets up around the framework: the user's default environment, the
// footage scheme's answers, the crash filter's record, and the launch rows written at the first
// page load and at exit.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "diagnostics/crash_filter.h"
#include "diagnostics/fault_records.h"
#include "diagnostics/launch_outcome.h"
#include "git/footage_scheme.h"
#include "lib/app_run.h"
#include "local_state/connection.h"
#include "local_state/product_events.h"
#include "support/mkdtemp_folder.h"

namespace quillory::lib {
namespace {

namespace fs = std::filesystem;

TEST(UserEnvironment, TakesTheLoginFileThenTheAccount) {
  const std::string environment_file =
      "# system-wide login environment\n"
      "LANG=en_GB.UTF-8\n"
      "export TEMP=\"/var/tmp/login\"\n"
      "TMP='/var/tmp/other'\n"
      "=hidden\n"
      "no equals sign\n"
      "  EDITOR = vi  \r\n"
      "HOME=/from/file\n";
  const std::string passwd =
      "root:x:0:0:root:/root:/bin/bash\n"
      "maker:x:1000:1000:Maker,,,:/home/maker:/bin/zsh\n";
  const UserEnvironment expected = {{"EDITOR", "vi"},       {"HOME", "/home/maker"},     {"LANG", "en_GB.UTF-8"},
                                    {"LOGNAME", "maker"},   {"SHELL", "/bin/zsh"},       {"TEMP", "/var/tmp/login"},
                                    {"TMP", "/var/tmp/other"}, {"USER", "maker"}};
  EXPECT_EQ(parse_user_environment(environment_file, passwd, 1000), expected);
  // Without the file and without an account entry nothing is known.
  EXPECT_TRUE(parse_user_environment(std::nullopt, passwd, 4242).empty());
  EXPECT_EQ(parse_user_environment(std::nullopt, passwd, 0).at("HOME"), "/root");
}

TEST(FootageScheme, RefusesWhatItCannotServe) {
  struct Case {
    std::string method;
    std::string path;
    int status;
  };
  const Case cases[] = {
      {"OPTIONS", "/anything", 204},
      {"POST", "/%2Fhome%2Fclip.mp4", 405},
      {"GET", "relative", 400},
      {"GET", "/%2Fhome%2Fclip%2", 400},
      {"GET", "/%2Fhome%2Fclip%zz", 400},
      {"GET", "/%ff%fe", 400},
      {"GET", "/home%2Fclip.mp4", 400},
      {"GET", "/%2Fhome%2F..%2Fetc%2Fpasswd", 400},
      {"HEAD", "/%2Fhome%2Fmaker%2Fclip.mp4", 403},
      {"GET", "", 400},
  };
  for (const Case& test : cases) {
    framework::UriSchemeRequest request;
    request.method = test.method;
    request.path = test.path;
    framework::UriSchemeResponse answer = git::serve_footage_request(request, "quillory-app://localhost");
    EXPECT_EQ(answer.status, test.status) << test.method << " " << test.path;
    EXPECT_TRUE(answer.body.empty());
    ASSERT_GE(answer.headers.size(), 3u);
    using Header = std::pair<std::string, std::string>;
    EXPECT_EQ(answer.headers[0], (Header{"Access-Control-Allow-Origin", "quillory-app://localhost"}));
    EXPECT_EQ(answer.headers[2], (Header{"Cache-Control", "no-store"}));
  }
}

TEST(CrashFilter, ACrashLeavesItsRecordAndStillEndsTheProcess) {
  const fs::path folder = test_support::make_temp_folder("quillory-crash-");
  ASSERT_FALSE(folder.empty());
  EXPECT_EXIT(
      {
        diagnostics::install_crash_exception_filter();
        diagnostics::arm_crash_exception_filter(folder);
        std::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const diagnostics::FaultEvents found =
      diagnostics::query_fault_records_in(folder, 0, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(found.kind, diagnostics::FaultEvents::Kind::application_error);
  EXPECT_EQ(found.exception_code, "SIGSEGV");
  test_support::remove_temp_folder(folder);
}

TEST(LaunchRows, FirstPaintIsRecordedOnceAndTheExitRowsTellHowFarTheLaunchGot) {
  const fs::path folder = test_support::make_temp_folder("quillory-launch-");
  ASSERT_FALSE(folder.empty());
  const fs::path db = folder / "local-state-v1.sqlite3";
  ASSERT_TRUE(local_state::open_local_state_db(db));

  diagnostics::record_launch_outcome(db);
  diagnostics::record_launch_outcome(db);  // a reload of the page
  diagnostics::record_app_closed(db);

  auto connection = local_state::open_local_state_db(db);
  ASSERT_TRUE(connection);
  auto rows = local_state::list_due_product_event_rows(*connection, std::numeric_limits<std::int64_t>::max(), 100);
  ASSERT_TRUE(rows);
  int first_paints = 0;
  std::optional<nlohmann::json> closed;
  std::optional<nlohmann::json> warm;
  for (const local_state::ProductEventRow& row : *rows) {
    const nlohmann::json metadata = nlohmann::json::parse(row.body)["metadata"];
    if (row.event_name == "desktop.window_first_paint") ++first_paints;
    if (row.event_name == "desktop.app_closed") closed = metadata;
    if (row.event_name == "desktop.runtime_warm") warm = metadata;
  }
  EXPECT_EQ(first_paints, 1);
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["pageLoaded"], true);
  EXPECT_EQ((*closed)["reachedHome"], false);
  EXPECT_TRUE((*closed)["secondsSinceOpen"].is_number_unsigned());
  // No engine warm-up runs in this test program: the exit finds it still pending.
  ASSERT_EQ(diagnostics::engine_runtime_state_word(), "pending");
  EXPECT_EQ((*closed)["godot"], "pending");
  ASSERT_TRUE(warm);
  EXPECT_EQ((*warm)["godot"], "unavailable");
  EXPECT_EQ((*warm)["godotReason"], "closed_during_warm");
  EXPECT_EQ((*warm)["godotMs"], (*closed)["secondsSinceOpen"].get<std::uint64_t>() * 1000);
  test_support::remove_temp_folder(folder);
}

}  // namespace
}  // namespace quillory::lib
