#include "director/startup_hooks.h"

#include "common/kept_value.h"

namespace quillory::director {

namespace {

common::KeptValue<framework::AppHandle> streamed_sink;
common::KeptValue<framework::AppHandle> stage_notifier;

}  // namespace

void install_turn_streamed_sink(const framework::AppHandle& app) {
  streamed_sink.keep(app);
}

std::optional<framework::AppHandle> turn_streamed_sink() { return streamed_sink.get(); }

void install_stage_host_notifier(const framework::AppHandle& app) {
  stage_notifier.keep(app);
}

std::optional<framework::AppHandle> stage_host_notifier() { return stage_notifier.get(); }

}  // namespace quillory::director
