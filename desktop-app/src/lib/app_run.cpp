#include "lib/app_run.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <iostream>
#include <span>
#include <vector>

#include "diagnostics/crash_filter.h"
#include "diagnostics/crash_records.h"
#include "diagnostics/launch_outcome.h"
#include "diagnostics/panic_hook.h"
#include "diagnostics/startup_timeline.h"
#include "director/startup_records.h"
#include "director/wait_note.h"
#include "dispatch/async_runtime.h"
#include "dispatch/dispatcher.h"
#include "framework/app.h"
#include "framework/app_origin.h"
#include "framework/dialogs.h"
#include "framework/quillory_version.h"
#include "git/footage_scheme.h"
#include "lib/app_config.h"
#include "lib/app_folders.h"
#include "lib/app_state.h"
#include "lib/command_registration.h"
#include "lib/main_page_signal.h"
#include "lib/lock_probe.h"
#include "lib/main_window.h"
#include "lib/notice_boxes.h"
#include "lib/run_events.h"
#include "lib/setup.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/process.h"
#include "platform/stack_thread.h"
#include "platform/termination_signals.h"
#include "platform/user_folders.h"
#include "update/startup_update.h"

namespace quillory::lib {

namespace {

constexpr std::string_view kFootageScheme = "footage";

std::atomic<std::uint64_t> page_starts{0};
std::atomic<bool> main_window_shown{false};

[[noreturn]] void panic(std::string_view message, std::string_view location) {
  diagnostics::record_panic(message, location);
  platform::exit_process_now(101);
}

// The whole text of a small system file; not_found when it is not there.
platform::SysResult<std::string> read_system_file(std::string_view folder, std::string_view name) {
  auto directory = platform::open_absolute_directory(folder);
  if (!directory) return std::unexpected(directory.error());
  platform::OpenOptions options;
  options.kind = platform::EntryKind::non_directory;
  options.follow_final_link = true;
  auto file = platform::open_beneath(directory->get(), name, options);
  if (!file) return std::unexpected(file.error());
  std::string text;
  std::array<std::byte, 4096> buffer{};
  for (;;) {
    auto got = platform::read_some(file->get(), buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return text;
    text.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = text.find(separator, at);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(at));
      return pieces;
    }
    pieces.push_back(text.substr(at, end - at));
    at = end + 1;
  }
}

// Step 1 of the run: the temporary folders a new login of the user would get.
void adopt_user_temp_folders() {
  auto environment = user_environment_block();
  if (!environment) return;
  for (const char* name : {"TEMP", "TMP"}) {
    if (auto found = environment->find(name); found != environment->end()) {
      (void)platform::set_environment_value(name, found->second);
    }
  }
}

framework::ApplicationContext build_generated_context() {
  std::optional<framework::ApplicationContext> built;
  std::string failure;
  auto ran = platform::run_on_thread_with_stack(kContextThreadStackBytes, [&] {
    try {
      built = generate_app_context();
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = "unknown exception";
    }
  });
  if (!ran) panic("unable to create thread with 8MiB stack", "app_run");
  if (!built) {
    std::cerr << ("quillory-framework generated context panicked during creation: " + failure + "\n");
    platform::exit_process_now(101);
  }
  return std::move(*built);
}

void on_page_load(const framework::Window& window, const framework::PageLoadEvent& event) {
  UiWatchSection section("page_load");
  if (window.label() != framework::kMainWindowLabel) return;
  const framework::AppHandle app = window.app();
  if (event.phase == framework::PageLoadPhase::started) {
    diagnostics::mark_startup_phase("main_page_started");
    page_starts.fetch_add(1);
    mark_main_page_started();
    return;
  }
  diagnostics::mark_startup_phase("main_page_finished");
  if (std::shared_ptr<AppState> state = try_app_state(app)) {
    director::record_first_input(app, state->db_path);
    // A database write: on the blocking pool, so that a busy database cannot hold the window.
    dispatch::app_async_runtime().spawn_blocking([db_path = state->db_path] { diagnostics::record_launch_outcome(db_path); });
  }
  if (!main_window_shown.exchange(true)) show_main_window(app, main_window_lost_to_own_child());
}

void on_second_launch(const framework::AppHandle& app, std::vector<std::string>, std::string) {
  show_main_window(app, main_window_lost_to_own_child());
}

// Footage files are read on the blocking pool; the interface never waits on the main thread.
void on_footage_request(const framework::AppHandle&, framework::UriSchemeRequest request,
                        framework::UriSchemeResponder responder) {
  dispatch::app_async_runtime().spawn_blocking([request = std::move(request), responder = std::move(responder)]() mutable {
    responder.respond(git::serve_footage_request(request, framework::kAppOrigin));
  });
}

}  // namespace

bool installer_lock_held(const std::filesystem::path& runtime_folder) {
  return lock_file_held_elsewhere(runtime_folder, kInstallerWritingLockName);
}

std::optional<std::uint64_t> wait_for_installer(const std::filesystem::path& runtime_folder) {
  if (!installer_lock_held(runtime_folder)) return std::nullopt;
  director::WaitNoteHandle note = director::show_wait_note(
      "Quillory is finishing an update", "Quillory is finishing an update and opens by itself when it is done.");
  std::optional<std::uint64_t> waited;
  if (installer_lock_held(runtime_folder)) {
    const auto start = platform::clock().now();
    for (;;) {
      if (platform::clock().now() - start >= kInstallerWaitLimit) break;
      if (!installer_lock_held(runtime_folder)) break;
      platform::clock().sleep_for(kInstallerPollInterval);
    }
    waited = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(platform::clock().now() - start).count());
  }
  director::close_wait_note(note);
  return waited;
}

UserEnvironment parse_user_environment(std::optional<std::string_view> environment_file, std::string_view passwd,
                                       std::uint32_t uid) {
  UserEnvironment environment;
  if (environment_file) {
    for (std::string_view line : split(*environment_file, '\n')) {
      line = trim_spaces(line);
      if (line.empty() || line.front() == '#') continue;
      if (line.starts_with("export ")) line = trim_spaces(line.substr(7));
      const std::size_t equals = line.find('=');
      if (equals == std::string_view::npos || equals == 0) continue;
      std::string_view value = trim_spaces(line.substr(equals + 1));
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      environment.insert_or_assign(std::string(trim_spaces(line.substr(0, equals))), std::string(value));
    }
  }
  const std::string wanted = std::to_string(uid);
  for (std::string_view line : split(passwd, '\n')) {
    std::vector<std::string_view> fields = split(line, ':');
    if (fields.size() < 7 || fields[2] != wanted) continue;
    environment.insert_or_assign("USER", std::string(fields[0]));
    environment.insert_or_assign("LOGNAME", std::string(fields[0]));
    if (!fields[5].empty()) environment.insert_or_assign("HOME", std::string(fields[5]));
    if (!fields[6].empty()) environment.insert_or_assign("SHELL", std::string(fields[6]));
    break;
  }
  return environment;
}

common::Result<UserEnvironment> user_environment_block() {
  auto passwd = read_system_file("/etc", "passwd");
  if (!passwd) return common::fail("windows_user_environment_token_failed", passwd.error().text());
  auto file = read_system_file("/etc", "environment");
  std::optional<std::string_view> environment_file;
  if (file) {
    environment_file = *file;
  } else if (file.error().kind() != platform::ErrorClass::not_found) {
    return common::fail("windows_user_environment_block_failed", file.error().text());
  }
  UserEnvironment environment = parse_user_environment(environment_file, *passwd, platform::current_user_id());
  if (environment.empty()) return common::fail("windows_user_environment_empty");
  return environment;
}

std::uint64_t main_page_start_count() { return page_starts.load(); }

SingleCopyClaim claim_single_copy() {
  framework::SecondLaunch launch;
  launch.arguments = platform::process_arguments();
  if (auto folder = platform::current_directory()) launch.working_folder = *folder;
  const std::string folder = framework::single_instance_folder(application_identifier());
  auto claimed = framework::SingleInstanceServer::claim(folder, launch);
  if (!claimed) return SingleCopyRefused{claimed.error().text(), true};
  if (auto* refused = std::get_if<framework::NotAnswering>(&*claimed)) return SingleCopyRefused{refused->reason};
  if (std::holds_alternative<framework::HandedOver>(*claimed)) return framework::HandedOver{};
  return std::move(std::get<std::unique_ptr<framework::SingleInstanceServer>>(*claimed));
}

std::string already_running_text() {
  return "Quillory is already running, but it is not answering.\n\nWait a moment and open Quillory again. If it "
         "still does not answer, end Quillory in your system monitor, then open it again.";
}

std::string single_copy_unchecked_text() {
  return "Quillory could not make sure that only one copy of it runs, so it did not open.\n\nRestart your "
         "computer, then open Quillory again.";
}

void tell_single_copy_refused(const SingleCopyRefused& refused) {
  std::cerr << ("single_copy_refused:" + refused.reason + "\n");
  framework::MessageDialogOptions options;
  options.title = refused.guard_unavailable ? std::string(kStartFailedCaption) : std::string(kAlreadyRunningCaption);
  options.message = refused.guard_unavailable ? single_copy_unchecked_text() : already_running_text();
  options.level = framework::MessageLevel::warning;
  options.buttons = framework::MessageButtons::ok;
  (void)framework::show_message_dialog(options);
}

framework::Builder desktop_app_builder(const dispatch::Dispatcher& dispatcher,
                                       std::unique_ptr<framework::SingleInstanceServer> claimed) {
  framework::Builder builder;
  if (claimed) {
    builder.single_instance(on_second_launch, std::move(claimed));
  } else {
    builder.single_instance(on_second_launch);
  }
  // The deep-link plug-in is the framework's own: it reads the configured schemes from the
  // process arguments it is given.
  builder.arguments(platform::process_arguments())
      .uri_scheme_protocol(std::string(kFootageScheme), on_footage_request)
      .setup(setup_hook)
      .invoke_handler(dispatcher.invoke_handler())
      .on_page_load(on_page_load)
      // The start-up benchmark reads the page's first-content mark from the console.
      .console_to_stdout(platform::environment_value("QUILLORY_CONSOLE_TO_STDOUT").has_value());
  return builder;
}

void run_built_desktop_app(framework::Builder builder, framework::ApplicationContext context) {
  auto app = builder.build(std::move(context));
  if (!app) panic("error while building Quillory desktop app: " + app.error().text(), "app_run");
  // A logout, shutdown or `kill` ends the program through its ordinary exit, so the session is
  // recorded as ended rather than left for the next start to report as failed.
  const framework::AppHandle handle = app->handle();
  if (!platform::deliver_termination_signals_on_main_loop([handle](std::string_view signal_name) {
        std::cerr << ("app_signal_received:" + std::string(signal_name) + "\n");
        handle.exit(0);
      })) {
    std::cerr << "app_signal_watch_failed\n";
  }
  (void)app->run(handle_run_event);
}

void run_desktop_app(std::unique_ptr<framework::SingleInstanceServer> guard) {
  adopt_user_temp_folders();
  diagnostics::install_panic_hook(std::string(kVersion), show_start_failed_note);
  diagnostics::install_crash_exception_filter();

  if (auto runtime = platform::user_runtime_folder()) {
    if (auto waited = wait_for_installer(*runtime)) {
      std::cerr << ("startup_waited_for_installer:" + std::to_string(*waited) + "ms\n");
      diagnostics::set_installer_wait_ms(*waited);
      diagnostics::mark_startup_phase("installer_finished_writing");
    }
  }

  framework::ApplicationContext context = build_generated_context();

  if (auto folder = app_data_folder()) {
    update::prepare_update_handoff_files(*folder);
    diagnostics::set_crash_record_folder(*folder);
    diagnostics::arm_crash_exception_filter(*folder);
  }

  diagnostics::mark_startup_phase("framework_build_started");
  // Kept until the process ends: calls still running on the async runtime use its handlers.
  static std::unique_ptr<dispatch::Dispatcher> dispatcher = make_command_dispatcher(dispatch::app_async_runtime());
  run_built_desktop_app(desktop_app_builder(*dispatcher, std::move(guard)), std::move(context));
}

}  // namespace quillory::lib
