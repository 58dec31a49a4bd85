#pragma once
// The one record of long-lived state the desktop program hands to the framework as managed
// state. It is made once, by the set-up steps, and lives until the process ends; it is never
// locked as a whole: its shared objects each have their own lock.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "bridge/bridge_server.h"
#include "director/editor_dock.h"
#include "export/release_export_supervisor.h"
#include "framework/app.h"
#include "lib/executable_lease.h"
#include "native/preview_supervisor.h"
#include "update/startup_update.h"

namespace quillory::lib {

// A value behind its own lock, shared by everything that reaches it through AppState.
template <class T>
struct Locked {
  std::mutex mutex;
  T value{};
};

template <class T>
using SharedLocked = std::shared_ptr<Locked<T>>;

// The bridge when it could not start: the error text, shown by the interface.
struct FailedBridge {
  std::string error;
};

using BridgeServerSlot = std::variant<std::shared_ptr<bridge::BridgeState>, FailedBridge>;

// A slot whose record belongs to the subsystem that fills it; empty (null) until then.
using RecordSlot = SharedLocked<nlohmann::json>;

struct AppState {
  std::filesystem::path db_path;
  std::filesystem::path support_dir;
  std::filesystem::path resource_dir;
  std::filesystem::path export_templates_dir;
  SharedLocked<update::UpdateStatusRecord> update_status;
  std::unique_ptr<CurrentExecutableLease> executable_lease;
  BridgeServerSlot bridge_server;
  RecordSlot turn_slot;
  RecordSlot account_session_state;
  RecordSlot sign_in_attempt_state;
  RecordSlot account_service_state;
  std::shared_ptr<export_pipeline::ReleaseExportSupervisor> release_export_state;
  RecordSlot editor_session_slot;
  RecordSlot editor_exit_state;
  SharedLocked<native::PreviewSupervisor> preview_supervisor;
  SharedLocked<native::EditorHostState> editor_host_state;
  std::shared_ptr<director::EditorDockSlot> editor_dock = std::make_shared<director::EditorDockSlot>();
  std::optional<update::AcceptanceContext> acceptance_context;
};

// The AppState of an application; nullptr before the set-up steps made it.
std::shared_ptr<AppState> try_app_state(const framework::AppHandle& app);

// The application handle kept once by the set-up hook, for code that has no handle.
void keep_global_app_handle(const framework::AppHandle& app);
std::optional<framework::AppHandle> global_app_handle();

}  // namespace quillory::lib
