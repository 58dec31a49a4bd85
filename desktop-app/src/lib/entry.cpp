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
  // The guard decides before anything of the first copy (log, support folder, database) is
  // touched: a start that is not the first copy never runs the start-up.
  SingleCopyClaim guard = claim_single_copy();
  if (std::holds_alternative<framework::HandedOver>(guard)) return 0;
  if (auto* refused = std::get_if<SingleCopyRefused>(&guard)) {
    tell_single_copy_refused(*refused);
    return 1;
  }
  redirect_stderr_to_log();
  run_desktop_app(std::move(std::get<std::unique_ptr<framework::SingleInstanceServer>>(guard)));
  return 0;
}

}  // namespace quillory::lib
