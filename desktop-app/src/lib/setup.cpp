#include "lib/setup.h"

#include <chrono>
#include <iostream>
#include <system_error>

#include "agent_launch/launch_arguments.h"
#include "bridge/bridge_server.h"
#include "coding_agents/agent_folders.h"
#include "common/thread.h"
#include "common/ui_watch_markers.h"
#include "diagnostics/panic_hook.h"
#include "diagnostics/product_events.h"
#include "diagnostics/runtime_status.h"
#include "diagnostics/session_records.h"
#include "diagnostics/startup_timeline.h"
#include "director/stage_host_services.h"
#include "director/startup_hooks.h"
#include "director/startup_records.h"
#include "director/runtime_warm.h"
#include "director/startup_recovery.h"
#include "framework/quillory_version.h"
#include "itch/gdignore.h"
#include "launch_plan/command_path.h"
#include "lib/app_folders.h"
#include "lib/app_state.h"
#include "lib/executable_lease.h"
#include "lib/session_exit_reasons.h"
#include "lib/startup_cleanup.h"
#include "lib/startup_failure.h"
#include "lib/ui_watch.h"
#include "local_models/housekeeping.h"
#include "local_state/chats.h"
#include "local_state/connection.h"
#include "local_state/startup.h"
#include "native/engine_choices.h"
#include "native/failure_reasons.h"
#include "native/leftover_sweep.h"
#include "native/preview_supervisor.h"
#include "native/startup_paths.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/local_socket.h"
#include "platform/process.h"
#include "project_stage/storage_folders.h"
#include "runtime/installed_folder.h"
#include "stage_host/startup_reconciliation.h"
#include "tuning/main_window_handle.h"
#include "update/startup_update.h"

namespace quillory::lib {

namespace {

constexpr std::string_view kExportTemplatesFolderName = "export-templates-v1";
constexpr std::string_view kInstallResourcesFolderName = "davu662";

void log_line(const std::string& line) { std::cerr << (line + "\n"); }

std::string system_text(const std::error_code& error) { return platform::SystemError{error.value()}.text(); }

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(platform::clock().wall_now().time_since_epoch()).count();
}

// The editor-host operations the preview supervisor needs, bound to the running application.
class AppEditorHostAdapter final : public native::EditorHostAdapter {
 public:
  explicit AppEditorHostAdapter(framework::AppHandle app) : app_(std::move(app)) {}

  std::optional<std::pair<std::uint32_t, std::string>> hosted_editor_link_for_folder(
      const std::filesystem::path& game_folder) const override {
    std::shared_ptr<AppState> state = try_app_state(app_);
    if (!state) return std::nullopt;
    std::lock_guard guard(state->editor_host_state->mutex);
    const native::EditorHostState& host = state->editor_host_state->value;
    if (host.closing || !host.process_id || !host.link || !host.project_root) return std::nullopt;
    std::error_code error;
    if (!std::filesystem::equivalent(*host.project_root, game_folder, error)) return std::nullopt;
    return std::pair(*host.process_id, *host.link);
  }

  bool editor_window_flag() const override { return true; }

 private:
  framework::AppHandle app_;
};

// How long the start-up's walk over every chat waits for a busy database on the main thread,
// instead of the connection's 30 seconds.
constexpr int kMainThreadBusyTimeoutMs = 2000;

// Step 19: every chat's project gets its local asset transactions recovered. A chat row that
// cannot be read is skipped with a line; the other chats are still recovered.
void recover_asset_library(const std::filesystem::path& db_path, const std::filesystem::path& support) {
  auto connection = local_state::open_local_state_db(db_path);
  if (!connection) {
    log_line("asset_library_retention_startup_scan_failed:" + connection.error().text());
    return;
  }
  (void)connection->database().execute_batch("PRAGMA busy_timeout=" + std::to_string(kMainThreadBusyTimeoutMs));
  auto statement = connection->database().prepare("SELECT " + std::string(local_state::kChatColumns) +
                                                  " FROM chats ORDER BY updated_at DESC, id DESC");
  if (!statement) {
    log_line("asset_library_retention_startup_scan_failed:" + local_state::map_local_database_error(statement.error()).text());
    return;
  }
  std::vector<local_state::ChatRow> chats;
  for (;;) {
    auto row = statement->step();
    if (!row) {
      log_line("asset_library_retention_startup_scan_failed:" + local_state::map_local_database_error(row.error()).text());
      break;
    }
    if (!*row) break;
    auto chat = local_state::read_chat_row(*statement);
    if (!chat) {
      log_line("asset_library_retention_startup_chat_skipped:" + statement->column_text(0) + ":" + chat.error().text());
      continue;
    }
    chats.push_back(std::move(*chat));
  }
  for (const local_state::ChatRow& chat : chats) {
    if (auto recovered = project_stage::recover_local_assets_on_open(support, chat); !recovered) {
      log_line("asset_library_retention_startup_retry_pending:" + chat.id + ":" + recovered.error().text());
    }
  }
}

void start_runtime_warm_up(const std::filesystem::path& install_resources, const std::filesystem::path& support,
                           const std::filesystem::path& db_path) {
  auto thread = common::spawn_named("quillory-runtime-warm", [install_resources, support, db_path] {
    director::warm_director_runtime(install_resources, support, db_path);
  });
  if (!thread) {
    log_line("director_runtime_warm_spawn_failed:" + thread.error().text());
    return;
  }
  thread->detach();
}

void start_update_finish(const std::filesystem::path& db_path) {
  auto local = local_app_data_folder();
  auto thread = common::spawn_named("", [db_path, local] {
    if (!local) return;
    if (auto attempt = update::update_attempt_dir(*local)) update::finish_update_after_restart(db_path, *attempt);
  });
  if (thread) thread->detach();
}

}  // namespace

common::ErrorText application_support_unavailable(std::string_view detail) {
  return common::ErrorText("application_support_unavailable", detail);
}
common::ErrorText application_support_create_failed(std::string_view detail) {
  return common::ErrorText("application_support_create_failed", detail);
}
common::ErrorText resource_directory_unavailable(std::string_view detail) {
  return common::ErrorText("resource_directory_unavailable", detail);
}
common::ErrorText operation_startup_recovery_failed(std::string_view detail) {
  return common::ErrorText("operation_startup_recovery_failed", detail);
}
common::ErrorText export_template_cache_unavailable(std::string_view detail) {
  return common::ErrorText("export_template_cache_unavailable", detail);
}
common::ErrorText windows_current_process_executable_lease_failed(std::string_view detail) {
  return common::ErrorText("windows_current_process_executable_lease_failed", detail);
}

common::Result<void> run_setup_steps(const framework::AppHandle& app, SetupProgress& progress) {
  // 1. The lease on the program's own executable, held until the process ends.
  progress.step = "executable_lease";
  auto lease = acquire_current_executable_lease();
  if (!lease) return std::unexpected(windows_current_process_executable_lease_failed(lease.error().text()));

  // 2, 3. The updater's acknowledgement and the release-test acceptance ticket.
  progress.step = "update_acknowledgement";
  auto ack = update::read_update_startup_ack();
  if (!ack) return std::unexpected(ack.error());
  auto ticket = update::read_acceptance_ticket(*ack, now_seconds());
  if (!ticket) return std::unexpected(ticket.error());

  // 4. The support folder, in its canonical form from here on.
  progress.step = "support_folder";
  auto app_folder = app_data_folder();
  if (!app_folder) return std::unexpected(application_support_unavailable("config_home_unavailable"));
  std::error_code error;
  if (auto made = create_owner_only_folder(*app_folder); !made) {
    const std::string& text = made.error().text();
    return std::unexpected(application_support_create_failed(std::string_view(text).substr(text.find(':') + 1)));
  }
  const std::filesystem::path support = std::filesystem::canonical(*app_folder, error);
  if (error) return std::unexpected(application_support_unavailable(system_text(error)));

  // 5. Storage and the update's expected support root.
  progress.step = "update_support_root";
  project_stage::set_storage_support_folder(support);
  if (auto checked = update::check_update_support_root(support); !checked) return std::unexpected(checked.error());

  // 6. Release tests only.
  progress.step = "acceptance_checks";
  std::optional<update::AcceptanceContext> acceptance;
  if (*ticket) {
    auto authority = update::check_acceptance_home_authority(**ticket, support);
    if (!authority) return std::unexpected(authority.error());
    if (!*ack) {
      if ((*ticket)->initial_version != kVersion) return common::fail("update_acceptance_initial_version_mismatch");
      auto digest = update::check_acceptance_installed_tree(*authority);
      if (!digest) return std::unexpected(digest.error());
      if (*digest != (*ticket)->initial_tree_digest) return common::fail("update_acceptance_initial_tree_mismatch");
      acceptance = update::AcceptanceContext{**ticket, *authority};
    }
  }

  // 7. The state database, a newer one moved aside.
  progress.step = "state_database";
  const std::filesystem::path db_path = support / local_state::kLocalStateDbFileName;
  std::optional<local_state::RetiredLocalDatabase> retired;
  {
    // The start-up's own connection is not kept: every later piece of work opens its own.
    auto opened = local_state::retire_newer_local_state_db(db_path);
    if (!opened) return std::unexpected(opened.error());
    retired = std::move(opened->retired);
  }

  // 8.
  native::set_external_stage_db_path(db_path);
  director::record_app_opened(db_path);

  // 9. What the previous session left.
  if (auto previous = diagnostics::read_previous_session(support)) {
    auto told = common::spawn_named("quillory-session-told",
                                    [previous = std::move(*previous), db_path] {
                                      diagnostics::report_previous_session(previous, db_path, &explain_previous_exit);
                                    });
    if (told) {
      told->detach();
    } else {
      log_line("desktop.app_session_failed_thread_failed:" + told.error().text());
    }
  }

  // 10. This session is running.
  const std::int32_t pid = platform::current_process_id();
  std::optional<std::uint64_t> start_ticks;
  if (auto ticks = platform::process_start_ticks(pid)) start_ticks = *ticks;
  (void)diagnostics::mark_session_running(support, kVersion, diagnostics::now_unix_ms(), static_cast<std::uint32_t>(pid),
                                          start_ticks);

  // 11. The engine never imports the program's folders.
  (void)itch::ensure_gdignore(support);
  if (auto local = local_app_data_folder()) (void)itch::ensure_gdignore(*local);

  // 12.
  start_ui_stall_watch(app, support);
  update::open_install_handshake(support);

  // 13.
  if (retired) {
    log_line("local_database_retired_newer_schema:" + retired->path.string());
    (void)diagnostics::track_product_event(
        db_path, "desktop.local_database_retired",
        {{"retiredSchema", retired->schema_version}, {"appSchema", local_state::kLocalStateSchemaVersion}});
  }

  // 14.
  diagnostics::mark_startup_phase("database_open");

  // 15. The install resources, refused when the installed tree does not match.
  progress.step = "installed_tree";
  auto resource_dir = resource_folder();
  if (!resource_dir) return std::unexpected(resource_directory_unavailable(resource_dir.error().text()));
  const std::filesystem::path install_resources = *resource_dir / kInstallResourcesFolderName;
  if (auto proved = runtime::check_installed_tree_at_startup(install_resources, runtime::embedded_installed_documents(),
                                                            std::chrono::seconds(30));
      !proved) {
    return std::unexpected(proved.error());
  }

  // 16.
  diagnostics::mark_startup_phase("installed_tree_verified");

  // 17.
  progress.step = "operation_recovery";
  launch_plan::start_command_path_thread(*resource_dir);
  coding_agents::set_coding_agent_folders(install_resources, support);
  native::set_engine_run_folders(install_resources, support);
  local_models::start_local_model_housekeeping(install_resources, support);
  if (auto reconciled = stage_host::reconcile_operation_process_journal(db_path, support); !reconciled) {
    return std::unexpected(operation_startup_recovery_failed(reconciled.error().text()));
  }

  // 18.
  diagnostics::mark_startup_phase("operations_recovered");

  // 19.
  recover_asset_library(db_path, support);

  // 20.
  diagnostics::mark_startup_phase("asset_library_recovered");

  // 21.
  if (auto recovered = director::recover_director_history(db_path, support); !recovered) {
    (void)diagnostics::track_product_event(db_path, "desktop.startup_recovery_failed",
                                           native::failure_event_properties(recovered.error().text()));
  }

  // 22.
  diagnostics::mark_startup_phase("director_history_recovered");

  // 23. The start-up clean-up on its own thread; the first interface input is recorded after it.
  progress.step = "startup_cleanup";
  set_startup_cleanup_marker([](std::string_view name) { diagnostics::mark_startup_phase(name); });
  StartupCleanupInputs cleanup{db_path, support, install_resources,
                               [app, db_path] { director::record_first_input(app, db_path); }};
  if (auto started = start_startup_cleanup(startup_cleanup_gate(), std::move(cleanup)); !started) {
    return std::unexpected(started.error());
  }

  // 24. The export-template cache.
  progress.step = "export_template_cache";
  const std::filesystem::path export_templates = support / kExportTemplatesFolderName;
  std::filesystem::create_directories(export_templates, error);
  if (error) return std::unexpected(export_template_cache_unavailable(system_text(error)));
  update::set_update_support_folder(support);

  // 25.
  diagnostics::mark_startup_phase("startup_recovered");

  // 26. The update status and the engine bridge (a bridge that cannot start does not stop the start).
  auto update_status = std::make_shared<Locked<update::UpdateStatusRecord>>();
  update_status->value = update::read_update_status_record(support);
  BridgeServerSlot bridge_slot = FailedBridge{};
  if (auto bridge = bridge::start_bridge(db_path)) {
    bridge_slot = *bridge;
  } else {
    log_line("bridge_start_failed:" + bridge.error().text());
    bridge_slot = FailedBridge{bridge.error().text()};
  }

  // 27. AppState, registered with the framework.
  native::set_preview_db_path(db_path);
  auto state = std::make_shared<AppState>();
  state->db_path = db_path;
  state->support_dir = support;
  state->resource_dir = *resource_dir;
  state->export_templates_dir = export_templates;
  state->update_status = std::move(update_status);
  state->executable_lease = std::move(*lease);
  state->bridge_server = std::move(bridge_slot);
  state->turn_slot = std::make_shared<Locked<nlohmann::json>>();
  state->account_session_state = std::make_shared<Locked<nlohmann::json>>();
  state->sign_in_attempt_state = std::make_shared<Locked<nlohmann::json>>();
  state->account_service_state = std::make_shared<Locked<nlohmann::json>>();
  state->release_export_state = export_pipeline::new_release_export_supervisor();
  state->editor_session_slot = std::make_shared<Locked<nlohmann::json>>();
  state->editor_exit_state = std::make_shared<Locked<nlohmann::json>>();
  state->preview_supervisor = std::make_shared<Locked<native::PreviewSupervisor>>();
  state->editor_host_state = std::make_shared<Locked<native::EditorHostState>>();
  state->acceptance_context = acceptance;
  app.manage(state);

  // 28. The preview supervisor's editor-host adapter.
  native::set_preview_editor_host_adapter(state->preview_supervisor->value, std::make_shared<AppEditorHostAdapter>(app));

  // 29. After an update.
  progress.step = "update_acceptance";
  if (*ticket && *ack) {
    if (auto checked = update::acceptance_startup_checks(update::AcceptanceContext{**ticket, std::nullopt}); !checked) {
      return std::unexpected(checked.error());
    }
  } else if (!state->acceptance_context) {
    start_update_finish(db_path);
  }

  // 30.
  native::set_engine_install_paths(db_path, state->resource_dir);
  native::remember_state_database_path(db_path);

  // 31.
  (void)start_background_warm_up(install_resources, support, db_path);
  return common::ok();
}

bool start_background_warm_up(const std::filesystem::path& install_resources, const std::filesystem::path& support,
                              const std::filesystem::path& db_path) {
  if (platform::environment_value("QUILLORY_COLD_LAUNCH_PROBE")) return false;
  start_runtime_warm_up(install_resources, support, db_path);
  native::start_leftover_sweep(db_path, support, director::deleted_chat_leftover_sweep());
  return true;
}

common::Result<void> setup_hook(const framework::AppHandle& app) {
  common::mark_ui_thread();
  keep_global_app_handle(app);
  director::install_turn_streamed_sink(app);
  director::install_stage_host_notifier(app);
  director::provide_stage_host_services();
  tuning::remember_main_window_handle(app);
  diagnostics::mark_startup_phase("setup_started");
  SetupProgress progress;
  common::Result<void> steps = run_setup_steps(app, progress);
  diagnostics::mark_startup_phase("setup_returned");
  if (!steps) report_startup_failure(app, progress.step, steps.error().text());
  diagnostics::end_startup_phase();
  std::string working_folder;
  if (auto folder = platform::current_directory()) working_folder = *folder;
  agent_launch::handle_agent_launch_arguments(platform::process_arguments(), working_folder);
  return common::ok();
}

}  // namespace quillory::lib
