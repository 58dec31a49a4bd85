#pragma once
// Named threads. Every thread of the program starts here, so each one carries its name and
// none can end the process by letting an exception escape.

#include <functional>
#include <string>
#include <thread>

#include "common/result.h"

namespace quillory::common {

// Starts `body` on a new thread named `name` ("quillory-..."). The OS sees the name cut to 15
// bytes; current_thread_full_name() keeps it whole for logs. An exception leaving `body` is
// caught and written to stderr as one line "thread_panicked:<name>:<what>". A thread the
// system refuses to start is "thread_spawn_failed:<name>:<detail>".
Result<std::thread> spawn_named(std::string name, std::function<void()> body);

// The whole name given to spawn_named for the calling thread ("" on other threads).
const std::string& current_thread_full_name();

}  // namespace quillory::common
