#include "director/turn_timing_figures.h"

#include <cstddef>
#include <iostream>
#include <span>

#include "common/json.h"
#include "common/text.h"
#include "common/uuid.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/whole_file.h"

namespace quillory::director {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t whole_ms(Clock::time_point start, Clock::time_point point) {
  if (point <= start) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(point - start).count());
}

// The folder of a path given whole ("/" for a file at the root).
std::string parent_text(const std::filesystem::path& path) {
  const std::string parent = path.parent_path().string();
  return parent.empty() ? std::string("/") : parent;
}


// Writes `bytes` to the new file `temporary` beneath `dir`, flushes it and renames it over `name`.
platform::SysResult<void> replace_through(int dir, const std::string& temporary, const std::string& name,
                                          std::string_view bytes) {
  platform::OpenOptions options;
  options.access = platform::Access::write;
  options.disposition = platform::Disposition::create_new;
  options.kind = platform::EntryKind::plain_file;
  auto file = platform::open_beneath(dir, temporary, options);
  if (!file) return std::unexpected(file.error());
  if (auto written = platform::write_all(file->get(), std::as_bytes(std::span(bytes))); !written) {
    return written;
  }
  if (auto synced = platform::sync_fd(file->get()); !synced) return synced;
  file->reset();
  return platform::rename_beneath(dir, temporary, dir, name, false);
}

}  // namespace

nlohmann::json turn_timing_figures(const TurnTiming& timing) {
  nlohmann::json figures = nlohmann::json::object();
  figures["elapsedMs"] = whole_ms(timing.started, platform::clock().now());
  if (timing.first_text) figures["firstTextMs"] = whole_ms(timing.started, *timing.first_text);
  if (timing.first_action) figures["firstActionMs"] = whole_ms(timing.started, *timing.first_action);
  for (const auto& milestone : timing.milestones) {
    figures[milestone.name + "Ms"] = whole_ms(timing.started, milestone.at);
  }
  return figures;
}

std::optional<std::int64_t> read_agent_exit_record(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (!platform::is_single_component(name)) return std::nullopt;
  auto dir = platform::open_absolute_directory(parent_text(path));
  if (!dir) return std::nullopt;
  std::optional<std::string> text;
  if (auto read = platform::read_file_beneath_up_to(dir->get(), name, kAgentExitRecordMaxBytes); read && !read->over_limit) {
    text = std::move(read->bytes);
  }
  if (text && !common::is_valid_utf8(*text)) text.reset();
  // The record is read once: whatever it held, it must not be taken for a later session's.
  (void)platform::remove_beneath(dir->get(), name, false);
  if (!text) return std::nullopt;
  auto parsed = common::parse_json_strict(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto code = parsed->find("code");
  if (code == parsed->end()) return std::nullopt;
  return common::json_i64(*code);
}

void attach_codex_attempts_to_report(const std::filesystem::path& report, const CodexAttemptFacts& facts) {
  if (!facts.attempts && !facts.unavailable) return;
  const auto bytes = platform::read_whole_file(report);
  if (!bytes) return;
  auto parsed = common::parse_json_strict(*bytes);
  if (!parsed || !parsed->is_object()) return;
  if (facts.attempts) (*parsed)["codexAttempts"] = *facts.attempts;
  if (facts.unavailable) (*parsed)["codexAttemptsUnavailable"] = *facts.unavailable;

  auto log_failure = [](std::string_view text) {
    std::cerr << ("director_turn_report_codex_attempts_not_attached:" + std::string(text) + "\n");
  };
  std::string serialised;
  try {
    serialised = parsed->dump(2) + "\n";
  } catch (const nlohmann::json::exception& error) {
    log_failure(error.what());
    return;
  }
  const std::string name = report.filename().string();
  const std::string temporary = std::filesystem::path(name).replace_extension(
      "json." + common::new_uuid_v4_for_name() + ".tmp").string();
  auto dir = platform::open_absolute_directory(parent_text(report));
  if (!dir) {
    log_failure(dir.error().text());
    return;
  }
  if (auto replaced = replace_through(dir->get(), temporary, name, serialised); !replaced) {
    (void)platform::remove_beneath(dir->get(), temporary, false);
    log_failure(replaced.error().text());
  }
}

}  // namespace quillory::director
