#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "path_policy/project_root.h"
#include "platform/clock.h"
#include "stage_host/run_log_tail.h"
#include "support/mkdtemp_folder.h"

namespace quillory::stage_host {
namespace {

using nlohmann::json;

class RunLogTailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-run-log-");
    ASSERT_FALSE(folder_.empty());
    std::filesystem::create_directories(folder_ / ".quillory");
    auto root = path_policy::open_project_root(folder_.string());
    ASSERT_TRUE(root) << root.error().text();
    root_.emplace(std::move(*root));
  }
  void TearDown() override {
    root_.reset();
    test_support::remove_temp_folder(folder_);
  }

  void write_log(const std::string& bytes) {
    std::ofstream(folder_ / ".quillory/last-run.log", std::ios::binary) << bytes;
  }

  json read(std::optional<std::int64_t> started_after_ns = std::nullopt) {
    json fields = json::object();
    read_run_log_tail(*root_, kLastRunLogPath, started_after_ns, fields);
    return fields;
  }

  std::filesystem::path folder_;
  std::optional<path_policy::ProjectRoot> root_;
};

// `count` bytes of lines "x...x\n" 100 bytes long, the last one cut short.
std::string lines_of(std::size_t count) {
  std::string text;
  while (text.size() < count) text += std::string(99, 'x') + "\n";
  text.resize(count);
  return text;
}

TEST_F(RunLogTailTest, KeepsTheLastMebibyteAndCountsTheLinesBeforeIt) {
  EXPECT_EQ(read(), (json{{"exists", false}}));

  const std::string exact = lines_of(1048576);
  write_log(exact);
  auto whole = read();
  EXPECT_EQ(whole["exists"], true);
  EXPECT_EQ(whole["firstLine"], 1);
  EXPECT_EQ(whole["logText"], exact);

  // One byte more: the tail starts one byte into the first line, which is dropped and counted.
  write_log(exact + "y");
  auto over = read();
  EXPECT_EQ(over["firstLine"], 2);
  EXPECT_EQ(over["logText"], exact.substr(100) + "y");

  // 3 MiB whose last MiB has no line feed: nothing of a whole line to keep.
  write_log(lines_of(2 * 1048576) + std::string(1048576, 'z'));
  auto long_line = read();
  EXPECT_EQ(long_line["exists"], true);
  EXPECT_EQ(long_line["logText"], "");
  EXPECT_EQ(long_line["firstLine"], 2 * 1048576 / 100 + 1);

  write_log("bad \xff byte\n");
  EXPECT_EQ(read()["logText"], "bad \xEF\xBF\xBD byte\n");
}

TEST_F(RunLogTailTest, TheStartCheckDropsAnOlderRunsLogButNotOneWrittenRightAfter) {
  write_log("old run\n");
  const auto an_hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(folder_ / ".quillory/last-run.log", an_hour_ago);
  const auto now_ns = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               platform::clock().coarse_wall_now().time_since_epoch())
        .count();
  };
  EXPECT_EQ(read(now_ns()), (json{{"exists", false}}));
  EXPECT_EQ(read()["logText"], "old run\n");

  // Written right after the start: the file system stamps it from the same coarse clock.
  for (int i = 0; i < 50; ++i) {
    const auto started = now_ns();
    write_log("new run\n");
    ASSERT_EQ(read(started)["logText"], "new run\n") << i;
  }
}

TEST_F(RunLogTailTest, AnUnreadableLogSaysWhy) {
  std::filesystem::create_directory(folder_ / ".quillory/last-run.log");
  const auto fields = read();
  EXPECT_EQ(fields["exists"], false);
  EXPECT_TRUE(fields.contains("logUnreadable")) << fields.dump();
}

}  // namespace
}  // namespace quillory::stage_host
