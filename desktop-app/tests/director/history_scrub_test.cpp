// Scrubbing the outside agent's private files from a turn's agent root.

#include "director/history_scrub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "path_policy/project_root.h"
#include "support/mkdtemp_folder.h"

namespace quillory::director {
namespace {

namespace fs = std::filesystem;

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class HistoryScrub : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = test_support::make_temp_folder("quillory-history-scrub-");
    ASSERT_FALSE(base_.empty());
  }
  void TearDown() override { test_support::remove_temp_folder(base_); }

  static void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  static void private_files(const fs::path& root) {
    write(root / "codex-home" / "config.toml", "model = \"x\"\n");
    write(root / "codex-home" / "history.jsonl", "{}\n");
    write(root / "codex-home" / ".quillory-config-7f", "x");
  }
  static void rollout(const fs::path& root, const char* name, std::string_view text) {
    write(root / "codex-home" / "sessions" / "2026" / "01" / name, text);
  }
  static void binding(const fs::path& root) { write(root / "claude-code" / "binding.json", "{\"bound\":true}"); }
  static void set_age(const fs::path& path, std::int64_t seconds_from_now) {
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(seconds_from_now));
  }

  std::string run(const fs::path& root) {
    auto held = path_policy::open_project_root(root.string());
    if (!held) return "open:" + held.error().text();
    auto outcome = scrub_outside_agent_history(*held, now_seconds());
    if (!outcome) return outcome.error().text();
    return *outcome == HistoryScrubOutcome::expired ? "expired" : "done";
  }

  fs::path base_;
};

TEST_F(HistoryScrub, OutcomesByShapeOfTheRoot) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> lay_out;
    const char* outcome;
    bool scrubbed;
  };
  const Case cases[] = {
      {"rollout_with_content",
       [](const fs::path& r) {
         private_files(r);
         rollout(r, "rollout-1.jsonl", "{\"type\":\"turn\"}\n");
       },
       "done", true},
      {"empty_rollout_without_binding",
       [](const fs::path& r) {
         private_files(r);
         rollout(r, "rollout-1.jsonl", "");
       },
       "scrub:local_director_history_rollout_missing", false},
      {"capital_extension_not_counted",
       [](const fs::path& r) {
         private_files(r);
         rollout(r, "rollout-1.JSONL", "{}\n");
       },
       "scrub:local_director_history_rollout_missing", false},
      {"dot_name_is_no_extension",
       [](const fs::path& r) {
         private_files(r);
         rollout(r, ".jsonl", "{}\n");
       },
       "scrub:local_director_history_rollout_missing", false},
      {"empty_rollout_with_binding",
       [](const fs::path& r) {
         private_files(r);
         rollout(r, "rollout-1.jsonl", "");
         binding(r);
       },
       "done", true},
      {"binding_without_codex_home", [](const fs::path& r) { binding(r); }, "done", false},
      {"nothing_at_all", [](const fs::path& r) { write(r / "note", "x"); },
       "scrub:local_director_history_transient_root_missing", false},
      {"codex_home_is_a_file", [](const fs::path& r) { write(r / "codex-home", "x"); },
       "scrub:local_director_history_transient_root_invalid", false},
      {"no_sessions", [](const fs::path& r) { private_files(r); },
       "scrub:local_director_history_rollout_root_missing", false},
      {"no_sessions_with_binding",  // a Claude Code history: nothing of Codex to scrub
       [](const fs::path& r) {
         private_files(r);
         binding(r);
       },
       "done", false},
      {"empty_binding_does_not_count",
       [](const fs::path& r) {
         private_files(r);
         write(r / "claude-code" / "binding.json", "");
       },
       "scrub:local_director_history_rollout_root_missing", false},
      {"future_mtime_expired",
       [](const fs::path& r) {
         private_files(r);
         rollout(r, "rollout-1.jsonl", "{}\n");
         set_age(r / "codex-home" / "history.jsonl", 3600);
       },
       "expired", false},
      {"old_root_expired",
       [](const fs::path& r) {
         private_files(r);
         rollout(r, "rollout-1.jsonl", "{}\n");
         set_age(r / "codex-home" / "config.toml", -31 * 24 * 3600);
       },
       "expired", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = base_ / c.name;
    fs::create_directory(root);
    c.lay_out(root);
    const bool had_private = fs::exists(root / "codex-home" / "config.toml");
    EXPECT_EQ(run(root), c.outcome);
    if (had_private) {
      EXPECT_EQ(fs::exists(root / "codex-home" / "config.toml"), !c.scrubbed);
      EXPECT_EQ(fs::exists(root / "codex-home" / "history.jsonl"), !c.scrubbed);
      EXPECT_EQ(fs::exists(root / "codex-home" / ".quillory-config-7f"), !c.scrubbed);
    }
    if (c.scrubbed && fs::exists(root / "codex-home" / "sessions" / "2026" / "01" / "rollout-1.jsonl")) {
      EXPECT_TRUE(fs::exists(root / "codex-home" / "sessions" / "2026" / "01" / "rollout-1.jsonl"));
    }
  }
}

TEST_F(HistoryScrub, RootBeyondItsScanLimitsIsNotTouched) {
  const fs::path root = base_ / "root";
  private_files(root);
  rollout(root, "rollout-1.jsonl", "{}\n");
  fs::create_directory_symlink(base_, root / "codex-home" / "escape");
  const std::string outcome = run(root);
  EXPECT_TRUE(outcome.starts_with("scan:")) << outcome;
  EXPECT_TRUE(fs::exists(root / "codex-home" / "config.toml"));
}

}  // namespace
}  // namespace quillory::director
