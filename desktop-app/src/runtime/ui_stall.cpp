#include "runtime/ui_stall.h"

#include <charconv>
#include <fstream>
#include <iostream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/json.h"
#include "common/ui_watch_markers.h"
#include "platform/clock.h"
#include "platform/local_socket.h"
#include "platform/process.h"
#include "platform/process_info.h"
#include "platform/user_folders.h"
#include "platform/whole_file.h"

namespace quillory::runtime {

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t whole_ms(Clock::duration duration) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::int64_t now_unix_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(platform::clock().wall_now().time_since_epoch()).count();
}

common::Result<std::optional<std::string>> text_member(const nlohmann::json& value) {
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return common::fail("ui_stall_value_invalid");
  return std::optional<std::string>(value.get<std::string>());
}

common::Result<std::optional<std::uint64_t>> duration_member(const nlohmann::json& value) {
  if (value.is_null()) return std::optional<std::uint64_t>();
  if (!value.is_number_unsigned()) return common::fail("ui_stall_value_invalid");
  return std::optional<std::uint64_t>(value.get<std::uint64_t>());
}

nlohmann::json or_null(const std::optional<std::string>& value) { return value ? nlohmann::json(*value) : nullptr; }
nlohmann::json or_null(const std::optional<std::uint64_t>& value) { return value ? nlohmann::json(*value) : nullptr; }

std::string log_text(const std::optional<std::string>& value) { return value ? *value : "none"; }
std::string log_number(const std::optional<std::uint64_t>& value) { return value ? std::to_string(*value) : "-"; }

struct WaitChain {
  std::optional<std::string> short_form;  // none: not read
  std::string log_form;
};

WaitChain read_wait_chain() {
  const std::optional<common::UiThreadIdentity> ui = common::ui_thread_identity();
  if (!ui || ui->os_thread_id == 0) return {std::nullopt, "unread"};
  const std::uint32_t tid = ui->os_thread_id;
  auto running = platform::own_thread_running(tid);
  if (!running) return {std::string("unread"), "unread(" + running.error().text() + ")"};
  const std::string node = std::string("thread(self):") + (*running ? "running" : "blocked");
  return {node, node};
}

}  // namespace

common::Result<UiStall> read_ui_stall(std::string_view text) {
  auto parsed = common::parse_json_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->is_object()) return common::fail("ui_stall_not_an_object");
  UiStall stall;
  bool since_seen = false;
  for (const auto& [key, value] : parsed->items()) {
    if (key == "sinceUnixMs") {
      if (!value.is_number_integer()) return common::fail("ui_stall_value_invalid");
      if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        return common::fail("ui_stall_value_invalid");
      }
      stall.since_unix_ms = value.get<std::int64_t>();
      since_seen = true;
    } else if (key == "command" || key == "work" || key == "lastWork" || key == "wait") {
      auto member = text_member(value);
      if (!member) return std::unexpected(member.error());
      (key == "command" ? stall.command : key == "work" ? stall.work : key == "lastWork" ? stall.last_work : stall.wait) =
          std::move(*member);
    } else if (key == "commandMs" || key == "workMs" || key == "lastWorkAgoMs") {
      auto member = duration_member(value);
      if (!member) return std::unexpected(member.error());
      (key == "commandMs" ? stall.command_ms : key == "workMs" ? stall.work_ms : stall.last_work_ago_ms) = *member;
    }
  }
  if (!since_seen) return common::fail("ui_stall_since_missing");
  return stall;
}

std::string serialize_ui_stall(const UiStall& stall) {
  // nlohmann::json keeps object keys sorted by bytes, which is the order written.
  const nlohmann::json record = {{"command", or_null(stall.command)},     {"commandMs", or_null(stall.command_ms)},
                                 {"lastWork", or_null(stall.last_work)},  {"lastWorkAgoMs", or_null(stall.last_work_ago_ms)},
                                 {"sinceUnixMs", stall.since_unix_ms},    {"wait", or_null(stall.wait)},
                                 {"work", or_null(stall.work)},           {"workMs", or_null(stall.work_ms)}};
  return record.dump();
}

common::Result<UiStallEvent> UiStallEvent::create(std::string_view identifier) {
  auto folder = platform::user_runtime_folder();
  if (!folder) return common::fail("ui_stall_event_unavailable", folder.error().text());
  return UiStallEvent(std::filesystem::path(*folder) / (std::string(identifier) + std::string(kUiStalledSuffix)));
}

void UiStallEvent::set() const {
  const std::int32_t pid = platform::current_process_id();
  auto started = platform::process_start_ticks(pid);
  if (!started) {
    std::cerr << ("ui_stall_flag_unset:" + started.error().text() + "\n");
    return;
  }
  // A reader sees either no flag or a whole one, never a half-written pid.
  std::filesystem::path fresh = path_;
  fresh += ".new";
  {
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    out << pid << ' ' << *started << '\n';
    out.close();
    if (!out) {
      std::cerr << "ui_stall_flag_unset:write_failed\n";
      return;
    }
  }
  std::error_code error;
  std::filesystem::rename(fresh, path_, error);
  if (error) std::cerr << ("ui_stall_flag_unset:" + error.message() + "\n");
}

void UiStallEvent::reset() const {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

bool UiStallEvent::is_set() const {
  std::optional<std::string> text = platform::read_whole_file(path_);
  if (!text || text->size() > 64) return false;
  // "<pid> <start ticks>\n", nothing else.
  const char* at = text->data();
  const char* end = text->data() + text->size();
  std::int32_t pid = 0;
  std::uint64_t started = 0;
  auto read_pid = std::from_chars(at, end, pid);
  if (read_pid.ec != std::errc() || read_pid.ptr == end || *read_pid.ptr != ' ' || pid <= 0) return false;
  auto read_started = std::from_chars(read_pid.ptr + 1, end, started);
  if (read_started.ec != std::errc() || read_started.ptr + 1 != end || *read_started.ptr != '\n') return false;
  auto running = platform::process_start_ticks(pid);
  return running && *running == started;
}

bool is_ui_stall_event_set(std::string_view identifier) {
  auto event = UiStallEvent::create(identifier);
  return event && event->is_set();
}

void record_ui_stall(const std::filesystem::path& folder, const UiStallEvent* event, const UiStallReport& report) {
  const std::filesystem::path file = folder / kUiStallFileName;
  if (const auto* answering = std::get_if<UiAnswering>(&report)) {
    if (event != nullptr) event->reset();
    std::cerr << ("ui_thread_answering:stalled_ms=" + std::to_string(answering->stalled.count()) + "\n");
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return;
  }
  const UiStalled& stalled = std::get<UiStalled>(report);
  if (event != nullptr) event->set();
  const WaitChain wait = read_wait_chain();
  const std::optional<common::UiSectionMarker> current = common::current_ui_section();
  const std::optional<common::UiSectionMarker> finished = common::last_finished_ui_section();
  const auto now = platform::clock().now();

  UiStall stall;
  stall.since_unix_ms = now_unix_ms() - stalled.quiet.count();
  if (stalled.command) {
    stall.command = stalled.command;
    stall.command_ms = whole_ms(stalled.command_elapsed);
  }
  if (current) {
    stall.work = std::string(current->label);
    stall.work_ms = whole_ms(now - current->at);
  }
  if (finished) {
    stall.last_work = std::string(finished->label);
    stall.last_work_ago_ms = whole_ms(now - finished->at);
  }
  stall.wait = wait.short_form;
  std::cerr << ("ui_thread_stalled:quiet_ms=" + std::to_string(stalled.quiet.count()) +
                ":command=" + log_text(stall.command) + ":command_ms=" + log_number(stall.command_ms) +
                ":work=" + log_text(stall.work) + ":work_ms=" + log_number(stall.work_ms) +
                ":last_work=" + log_text(stall.last_work) + ":last_work_ago_ms=" + log_number(stall.last_work_ago_ms) +
                ":wait=" + wait.log_form + "\n");
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) {
    const std::error_code error(errno, std::generic_category());
    std::cerr << ("ui_thread_stall_unrecorded:" + error.message() + "\n");
    return;
  }
  out << serialize_ui_stall(stall);
  out.close();
  if (!out) std::cerr << "ui_thread_stall_unrecorded:write_failed\n";
}

std::optional<std::string> process_image_file_name(std::uint32_t pid) {
  auto path = platform::process_image_path(pid);
  if (!path) return std::nullopt;
  std::string name = std::filesystem::path(*path).filename().string();
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace quillory::runtime
