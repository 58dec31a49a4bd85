#include "lib/command_registration.h"

#include "lib/blocking_bodies.h"
#include "lib/command_steps.h"
#include "lib/dispatch_answered_commands.h"
#include "lib/shell_commands.h"

namespace quillory::lib {

std::unique_ptr<dispatch::Dispatcher> make_command_dispatcher(dispatch::AsyncRuntime& runtime) {
  auto dispatcher = std::make_unique<dispatch::Dispatcher>(runtime);
  register_dispatcher_commands(*dispatcher);
  register_shell_commands(*dispatcher);
  register_blocking_body_commands(*dispatcher);
  register_command_step_commands(*dispatcher);
  return dispatcher;
}

}  // namespace quillory::lib
