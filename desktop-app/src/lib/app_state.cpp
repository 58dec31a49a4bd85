#include "lib/app_state.h"

#include "common/kept_value.h"

namespace quillory::lib {

namespace {
common::KeptValue<framework::AppHandle> kept_handle;
}  // namespace

std::shared_ptr<AppState> try_app_state(const framework::AppHandle& app) { return app.state<AppState>(); }

void keep_global_app_handle(const framework::AppHandle& app) {
  kept_handle.keep(app);
}

std::optional<framework::AppHandle> global_app_handle() { return kept_handle.get(); }

}  // namespace quillory::lib
