#include "lib/session_exit_reasons.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "common/text.h"
#include "diagnostics/fault_records.h"
#include "platform/clock.h"
#include "platform/local_socket.h"
#include "platform/process.h"
#include "platform/process_info.h"

namespace quillory::lib {

namespace {

constexpr std::int64_t kLookBackMs = 120'000;
constexpr std::int64_t kLookAheadMs = 300'000;
constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr std::string_view kDefaultExecutableName = "quillory-desktop";

enum class PreviousProcess { not_checked, still_running, ended };

// Whether the recorded previous process is still the process behind `pid`, and if so whether
// it ends within the wait. The pidfd pins the process while its start time is compared.
PreviousProcess watch_previous_process(std::uint32_t pid, std::uint64_t started) {
  auto handle = platform::open_process(pid);
  if (!handle) return PreviousProcess::not_checked;
  auto ticks = platform::process_start_ticks(static_cast<std::int32_t>(pid));
  if (!ticks || *ticks != started) return PreviousProcess::not_checked;
  platform::Clock& clock = platform::clock();
  const auto give_up_at = clock.now() + std::chrono::milliseconds(kPreviousExitWaitMs);
  for (;;) {
    auto ended = platform::process_has_ended(handle->get());
    if (!ended) return PreviousProcess::not_checked;
    if (*ended) return PreviousProcess::ended;
    if (clock.now() >= give_up_at) return PreviousProcess::still_running;
    clock.sleep_for(std::min<std::chrono::nanoseconds>(kPollInterval, give_up_at - clock.now()));
  }
}

std::string executable_file_name() {
  auto link = platform::current_executable_path();
  if (!link) return std::string(kDefaultExecutableName);
  const std::size_t slash = link->rfind('/');
  std::string name = link->substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty() || !common::is_valid_utf8(name)) return std::string(kDefaultExecutableName);
  return name;
}

}  // namespace

void insert_text_if_object(nlohmann::json& target, std::string_view key, std::string value) {
  if (target.is_object()) target[std::string(key)] = std::move(value);
}

void insert_borrowed_text_if_object(nlohmann::json& target, std::string_view key, std::string_view value) {
  if (target.is_object()) target[std::string(key)] = std::string(value);
}

bool explain_previous_exit(nlohmann::json& props, const diagnostics::RunningRecord& previous) {
  std::int64_t deadline = previous.alive_at_unix_ms + kLookAheadMs;
  if (previous.pid && *previous.pid != 0 && previous.process_started &&
      *previous.pid != static_cast<std::uint32_t>(platform::current_process_id())) {
    switch (watch_previous_process(*previous.pid, *previous.process_started)) {
      case PreviousProcess::still_running:
        insert_borrowed_text_if_object(props, "reason", "quit_unfinished");
        if (props.is_object()) props["waitedSeconds"] = kPreviousExitWaitMs / 1000;
        return true;
      case PreviousProcess::ended:
        // A process that is not our child leaves no exit code to read here, so a clean exit
        // cannot be told from a failed one: the search window grows as for an unknown code.
        deadline = std::max(deadline, diagnostics::now_unix_ms() + kLookAheadMs);
        break;
      case PreviousProcess::not_checked:
        break;
    }
  }

  const std::string executable = executable_file_name();
  const auto events = diagnostics::query_windows_fault_events(executable, previous.pid,
                                                              previous.alive_at_unix_ms - kLookBackMs, deadline);
  using Kind = diagnostics::FaultEvents::Kind;
  switch (events.kind) {
    case Kind::application_error:
      if (events.exception_code.size() == 10) insert_text_if_object(props, "exceptionCode", events.exception_code);
      if (events.exception_module) {
        if (auto module = diagnostics::valid_module_name(*events.exception_module)) {
          insert_text_if_object(props, "exceptionModule", std::move(*module));
        }
      }
      if (events.exception_offset && events.exception_offset->size() < 19) {
        insert_text_if_object(props, "exceptionOffset", *events.exception_offset);
      }
      insert_borrowed_text_if_object(props, "reason", "crashed");
      insert_borrowed_text_if_object(props, "windowsRecord", "application_error");
      break;
    case Kind::application_hang:
      insert_borrowed_text_if_object(props, "reason", "not_responding");
      insert_borrowed_text_if_object(props, "windowsRecord", "application_hang");
      break;
    case Kind::shutdown:
      insert_borrowed_text_if_object(props, "reason", "windows_shut_down");
      insert_borrowed_text_if_object(props, "windowsRecord", "shutdown");
      break;
    case Kind::sign_out:
      insert_borrowed_text_if_object(props, "reason", "signed_out");
      insert_borrowed_text_if_object(props, "windowsRecord", "sign_out");
      break;
    case Kind::none:
      insert_borrowed_text_if_object(props, "windowsRecord", "none");
      break;
    case Kind::unread:
      insert_borrowed_text_if_object(props, "windowsRecord", "unread");
      break;
  }
  return true;
}

}  // namespace quillory::lib
