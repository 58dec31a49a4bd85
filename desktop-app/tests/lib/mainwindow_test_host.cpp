// The desktop program's own start-up code with a small page of the test's in place of the
// interface. The page's console lines are copied out of the web process (to its standard error),
// where the test reads what its command calls answered.

#include <cstdlib>

#include "dispatch/async_runtime.h"
#include "framework/app.h"
#include "lib/app_config.h"
#include "lib/app_run.h"
#include "lib/command_registration.h"
#include "lib/interface_files.h"
#include "platform/process.h"

namespace quillory::lib::generated {
extern const InterfaceFileTable mainwindow_fixture_files;
}

int main() {
  using namespace quillory;
  platform::ignore_broken_pipe_signal();
  framework::ApplicationContext context = lib::generate_app_context();
  context.assets = std::make_unique<lib::EmbeddedInterfaceFiles>(lib::generated::mainwindow_fixture_files);
  // The test may name another of its pages to start with.
  if (const char* page = std::getenv("QUILLORY_TEST_PAGE"); page != nullptr && !context.config.app.windows.empty()) {
    context.config.app.windows[0].url.value = page;
  }
  auto dispatcher = lib::make_command_dispatcher(dispatch::app_async_runtime());
  framework::Builder builder = lib::desktop_app_builder(*dispatcher);
  builder.console_to_stdout(true);
  lib::run_built_desktop_app(std::move(builder), std::move(context));
  platform::exit_process_now(0);
}
