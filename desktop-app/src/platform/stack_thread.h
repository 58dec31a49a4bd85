#pragma once
// A thread with a stack of a chosen size, for work that needs more than the default.

#include <cstddef>
#include <functional>

#include "platform/system_error.h"

namespace quillory::platform {

// Runs `body` on a new thread whose stack is `stack_bytes` long and waits for it to end. Fails
// only when the thread cannot be created; `body` must not let an exception escape.
SysResult<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body);

}  // namespace quillory::platform
