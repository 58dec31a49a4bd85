#pragma once
// The interface stall watch loop: posts a small task to the interface thread every poll
// interval, and when the thread has not run one for the quiet threshold reports it stalled
// (once), then reports it answering again (once) when a task runs. Time that the watch itself
// was held up (a system sleep) is not counted as quiet. The thread that runs the loop, and what
// the reports do, are the caller's.

#include <chrono>
#include <functional>
#include <optional>

#include "common/ui_watch_markers.h"
#include "runtime/ui_stall.h"

namespace quillory::director {

// Hands a closure to the interface thread; whether it was taken does not matter to the watch.
using PostToUiThread = std::function<void(std::function<void()>)>;
using ReadUiWork = std::function<std::optional<common::UiWorkReading>()>;
using ReportUiStall = std::function<void(const runtime::UiStallReport&)>;

// Runs while `keep_running` holds; reads time and sleeps through platform::clock().
void run_ui_stall_watch(const PostToUiThread& post_to_ui_thread, const ReadUiWork& read_work,
                        std::chrono::nanoseconds poll_interval, std::chrono::nanoseconds quiet_threshold,
                        const std::function<bool()>& keep_running, const ReportUiStall& report);

}  // namespace quillory::director
