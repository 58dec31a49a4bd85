#pragma once
// What the director keeps from the start-up: the event-loop thread, and the application handle
// through which streamed turn updates and the stage host's notices reach the interface.

#include <optional>

#include "framework/app.h"

namespace quillory::director {

// Records the calling thread as the interface's event-loop thread (the first call wins).
void mark_ui_thread();
// True on the thread that mark_ui_thread recorded.
bool is_ui_thread();

// Keeps the application handle as the sink of streamed turn updates; later calls change nothing.
void install_turn_streamed_sink(const framework::AppHandle& app);
std::optional<framework::AppHandle> turn_streamed_sink();

// Keeps the application handle for the stage host's notices; later calls change nothing.
void install_stage_host_notifier(const framework::AppHandle& app);
std::optional<framework::AppHandle> stage_host_notifier();

}  // namespace quillory::director
