#pragma once
// Background mode of the calling thread: the Linux form of THREAD_MODE_BACKGROUND_BEGIN/END.
// The thread gets the lowest CPU priority (nice 19) and the idle I/O class; leaving the mode
// puts back what the thread had before.

#include "platform/system_error.h"

namespace quillory::platform {

// What the thread had before it entered background mode.
struct ThreadPriorityState {
  int nice = 0;
  int io_priority = 0;  // the raw ioprio value
};

// Enters background mode; the state to give leave_thread_background_mode.
SysResult<ThreadPriorityState> enter_thread_background_mode();
// Puts the state back. Without the right to raise priority again the nice value may stay low;
// that is reported as the error.
SysResult<void> leave_thread_background_mode(const ThreadPriorityState& previous);

// The calling thread's nice value (for checks).
int current_thread_nice();

}  // namespace quillory::platform
