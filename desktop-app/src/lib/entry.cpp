#include "lib/entry.h"

#include "lib/app_run.h"
#include "lib/helper_modes.h"
#include "lib/stderr_log.h"
#include "platform/process.h"

namespace quillory::lib {

int desktop_main() {
  // A write to a child or peer that has gone must fail with EPIPE, not end the program.
  platform::ignore_broken_pipe_signal();
  if (HelperModeOutcome helper = run_helper_modes(); helper.handled) return helper.exit_code;
  redirect_stderr_to_log();
  run_desktop_app();
  return 0;
}

}  // namespace quillory::lib
