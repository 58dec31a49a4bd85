#pragma once
// What the director keeps from the start-up: the application handle through which streamed turn
// updates and the stage host's notices reach the interface.

#include <optional>

#include "framework/app.h"

namespace quillory::director {

// Keeps the application handle as the sink of streamed turn updates; later calls change nothing.
void install_turn_streamed_sink(const framework::AppHandle& app);
std::optional<framework::AppHandle> turn_streamed_sink();

// Keeps the application handle for the stage host's notices; later calls change nothing.
void install_stage_host_notifier(const framework::AppHandle& app);
std::optional<framework::AppHandle> stage_host_notifier();

}  // namespace quillory::director
