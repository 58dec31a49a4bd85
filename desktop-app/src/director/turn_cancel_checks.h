#pragma once
// Two small checks the turn body hands to its long-running steps, so that a cancel from the
// interface or a stopped model load ends the turn as cancelled rather than as a failure.

#include <optional>
#include <string>

#include "director/operation_registry.h"

namespace quillory::director {

// "local_director_cancelled" once the operation's cancel flag is set; nothing otherwise or
// without an operation.
[[nodiscard]] std::optional<std::string> turn_cancel_requested(const DirectorOperationHandle* operation);

// A model load stopped for the turn's cancel reads as the turn's cancel; any other text is kept.
[[nodiscard]] std::string map_model_load_stopped(std::string text);

}  // namespace quillory::director
