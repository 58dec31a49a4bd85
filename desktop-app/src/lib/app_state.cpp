#include "lib/app_state.h"

namespace quillory::lib {

namespace {
std::mutex handle_mutex;
std::optional<framework::AppHandle> kept_handle;
}  // namespace

std::shared_ptr<AppState> try_app_state(const framework::AppHandle& app) { return app.state<AppState>(); }

void keep_global_app_handle(const framework::AppHandle& app) {
  std::lock_guard guard(handle_mutex);
  if (!kept_handle) kept_handle = app;
}

std::optional<framework::AppHandle> global_app_handle() {
  std::lock_guard guard(handle_mutex);
  return kept_handle;
}

}  // namespace quillory::lib
