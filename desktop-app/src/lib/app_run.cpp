#include "lib/app_run.h"

#include <atomic>
#include <iostream>

#include "diagnostics/crash_records.h"
#include "diagnostics/panic_hook.h"
#include "diagnostics/session_records.h"
#include "diagnostics/startup_timeline.h"
#include "director/wait_note.h"
#include "framework/app.h"
#include "framework/quillory_version.h"
#include "lib/app_config.h"
#include "lib/app_folders.h"
#include "lib/notice_boxes.h"
#include "lib/setup.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "platform/process.h"
#include "platform/stack_thread.h"
#include "platform/user_folders.h"
#include "update/startup_update.h"

namespace quillory::lib {

namespace {

[[noreturn]] void panic(std::string_view message, std::string_view location) {
  diagnostics::record_panic(message, location);
  platform::exit_process_now(101);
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
  if (window.label() != "main") return;
  diagnostics::mark_startup_phase(event.phase == framework::PageLoadPhase::started ? "main_page_started"
                                                                                  : "main_page_finished");
}

void bring_main_window_forward(const framework::AppHandle& app, std::vector<std::string>, std::string) {
  if (auto window = app.get_window("main")) {
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
  }
}

}  // namespace

bool installer_lock_held(const std::filesystem::path& runtime_folder) {
  auto folder = platform::open_absolute_directory(runtime_folder.string());
  if (!folder) return false;
  platform::OpenOptions options;
  options.access = platform::Access::read;
  options.kind = platform::EntryKind::non_directory;
  auto lock = platform::open_beneath(folder->get(), kInstallerWritingLockName, options);
  if (!lock) return false;
  auto taken = platform::lock_exclusive_no_wait(lock->get());
  // Closing the descriptor gives a lock taken here straight back.
  return !taken && taken.error().kind() == platform::ErrorClass::transient;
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

void run_desktop_app() {
  diagnostics::install_panic_hook(std::string(kVersion), show_start_failed_note);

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
  }

  diagnostics::mark_startup_phase("framework_build_started");
  framework::Builder builder;
  builder.arguments(platform::process_arguments())
      .single_instance(bring_main_window_forward)
      .setup(setup_hook)
      .on_page_load(on_page_load);
  auto app = builder.build(std::move(context));
  if (!app) panic("error while building Quillory desktop app: " + app.error().text(), "app_run");
  app->run();
  // The session ended normally: its running record goes, so the next start has nothing to tell.
  diagnostics::end_app_session_record();
}

}  // namespace quillory::lib
