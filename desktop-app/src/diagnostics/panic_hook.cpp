#include "diagnostics/panic_hook.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>

#include "common/json.h"
#include "common/thread.h"
#include "common/time_text.h"
#include "diagnostics/crash_records.h"
#include "diagnostics/detail/record_files.h"
#include "diagnostics/session_records.h"
#include "platform/process.h"

namespace quillory::diagnostics {

namespace {

struct PanicHookState {
  std::mutex mutex;
  std::string app_version;
  std::function<void()> show_note;
  std::thread::id main_thread;
  bool installed = false;
  std::atomic<bool> starting{true};
  std::atomic<bool> start_failure_noted{false};
};

PanicHookState& hook_state() {
  static PanicHookState state;
  return state;
}

std::string current_exception_message() {
  std::exception_ptr current = std::current_exception();
  if (!current) return "terminate called without an active exception";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown exception";
  }
}

[[noreturn]] void on_terminate() {
  record_panic(current_exception_message(), "uncaught");
  bool main_thread = false;
  {
    PanicHookState& state = hook_state();
    std::lock_guard guard(state.mutex);
    main_thread = state.installed && std::this_thread::get_id() == state.main_thread;
  }
  // A panicking main thread ends the program with 101; anything else is a crash.
  if (main_thread) platform::exit_process_now(101);
  std::abort();
}

}  // namespace

void install_panic_hook(std::string app_version, std::function<void()> show_start_failed_note) {
  PanicHookState& state = hook_state();
  {
    std::lock_guard guard(state.mutex);
    if (state.installed) return;
    state.installed = true;
    state.app_version = std::move(app_version);
    state.show_note = std::move(show_start_failed_note);
    state.main_thread = std::this_thread::get_id();
  }
  std::set_terminate(on_terminate);
}

void end_startup_phase() { hook_state().starting.store(false); }

void record_panic(std::string_view message, std::string_view location) {
  PanicHookState& state = hook_state();
  std::string version;
  std::function<void()> show_note;
  bool main_thread = false;
  {
    std::lock_guard guard(state.mutex);
    version = state.app_version;
    show_note = state.show_note;
    main_thread = state.installed && std::this_thread::get_id() == state.main_thread;
  }
  if (main_thread && state.starting.load() && !state.start_failure_noted.exchange(true)) {
    const std::string failure =
        "app_setup_failed:framework_setup:" + std::string(message) + " at " + std::string(location);
    std::cerr << (failure + "\n");
    write_startup_diagnostic("quillory-desktop", failure, version);
    if (show_note) {
      auto thread = common::spawn_named("quillory-start-failed-note", show_note);
      if (thread) thread->join();
    }
    return;
  }
  const std::string thread_name = common::current_thread_full_name();
  std::cerr << ("thread_panicked:" + (thread_name.empty() ? std::string("main") : thread_name) + ":" +
                std::string(message) + "\n");
  auto folder = crash_record_folder();
  if (!folder) return;
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["schemaVersion"] = 1;
  record["recordedAt"] = common::utc_now_text();
  record["thread"] = thread_name.empty() ? std::string("main") : thread_name;
  record["message"] = std::string(message);
  record["location"] = std::string(location);
  record["appVersion"] = version;
  (void)detail::replace_record_file(*folder, kLastPanicFileName, common::write_json_compact(record));
}

}  // namespace quillory::diagnostics
