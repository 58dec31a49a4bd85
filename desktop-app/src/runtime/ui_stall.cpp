#include "runtime/ui_stall.h"

#include <atomic>
#include <fstream>
#include <iostream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/json.h"
#include "platform/clock.h"
#include "platform/process_info.h"
#include "platform/user_folders.h"

namespace quillory::runtime {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::uint32_t> ui_thread_id{0};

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
  const std::uint32_t tid = ui_thread_id.load();
  if (tid == 0) return {std::nullopt, "unread"};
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

void UiActivityMarkers::enter(std::string label) {
  std::lock_guard guard(current_mutex_);
  current_.emplace(std::move(label), Clock::now());
}

void UiActivityMarkers::leave() {
  std::optional<std::pair<std::string, Clock::time_point>> ended;
  {
    std::lock_guard guard(current_mutex_);
    ended = std::exchange(current_, std::nullopt);
  }
  if (!ended) return;
  std::lock_guard guard(previous_mutex_);
  previous_.emplace(std::move(ended->first), Clock::now());
}

UiActivityMarkers::Reading UiActivityMarkers::read() const {
  Reading reading;
  std::lock_guard current_guard(current_mutex_);
  reading.current = current_;
  {
    std::lock_guard previous_guard(previous_mutex_);
    reading.previous = previous_;
  }
  return reading;
}

common::Result<UiStallEvent> UiStallEvent::create(std::string_view name) {
  auto folder = platform::user_runtime_folder();
  if (!folder) return common::fail("ui_stall_event_unavailable", folder.error().text());
  return UiStallEvent(std::filesystem::path(*folder) / (std::string(name) + std::string(kUiStalledSuffix)));
}

void UiStallEvent::set() const { std::ofstream flag(path_, std::ios::binary | std::ios::trunc); }

void UiStallEvent::reset() const {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

bool UiStallEvent::is_set() const {
  std::error_code ignored;
  return std::filesystem::exists(path_, ignored);
}

void register_ui_thread() { ui_thread_id.store(platform::current_thread_id()); }
void forget_ui_thread() { ui_thread_id.store(0); }

void record_ui_stall(const std::filesystem::path& folder, const UiStallEvent* event, const UiStallReport& report,
                     const UiActivityMarkers& markers) {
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
  const UiActivityMarkers::Reading marks = markers.read();
  const auto now = Clock::now();

  UiStall stall;
  stall.since_unix_ms = now_unix_ms() - stalled.quiet.count();
  if (stalled.command) {
    stall.command = stalled.command;
    stall.command_ms = whole_ms(stalled.command_elapsed);
  }
  if (marks.current) {
    stall.work = marks.current->first;
    stall.work_ms = whole_ms(now - marks.current->second);
  }
  if (marks.previous) {
    stall.last_work = marks.previous->first;
    stall.last_work_ago_ms = whole_ms(now - marks.previous->second);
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
