#pragma once
// The taskbar progress worker: the one consumer of the progress updates of local-model
// downloads. This platform has no taskbar progress of its own, so the worker keeps the last
// update shown for the main window, where a desktop integration can read it.

#include <cstdint>
#include <functional>
#include <optional>

#include "common/channel.h"

namespace quillory::local_models {

enum class TaskbarProgressState { none, indeterminate, normal, error, paused };

struct TaskbarProgress {
  TaskbarProgressState state = TaskbarProgressState::none;
  std::uint64_t completed = 0;  // for the states that carry a value
  std::uint64_t total = 0;
  friend bool operator==(const TaskbarProgress&, const TaskbarProgress&) = default;
};

// Shows each update while the main window's handle is known (updates before it are dropped);
// ends when every sender is gone.
void set_taskbar_progress(common::StreamReceiver<TaskbarProgress> updates,
                          std::function<std::optional<std::uint64_t>()> main_window_handle);

// The last update shown, with the window it was shown for.
std::optional<std::pair<std::uint64_t, TaskbarProgress>> shown_taskbar_progress();

}  // namespace quillory::local_models
