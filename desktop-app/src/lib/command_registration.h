#pragma once
// The one place where every module's command registration is called: the program's
// dispatcher holds each module's handlers, registered by the module that owns them.

#include <memory>

#include "dispatch/async_runtime.h"
#include "dispatch/dispatcher.h"

namespace quillory::lib {

// A dispatcher with every command handler the program has, on `runtime`.
std::unique_ptr<dispatch::Dispatcher> make_command_dispatcher(dispatch::AsyncRuntime& runtime);

}  // namespace quillory::lib
