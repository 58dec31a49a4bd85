#include "director/turn_cancel_checks.h"

#include <utility>

namespace quillory::director {

std::optional<std::string> turn_cancel_requested(const DirectorOperationHandle* operation) {
  if (operation == nullptr || !operation->operation || !operation->operation->control) return std::nullopt;
  if (!operation->operation->control->stop.load()) return std::nullopt;
  return std::string(kDirectorCancelled);
}

std::string map_model_load_stopped(std::string text) {
  if (text == "local_model_runtime_load_stopped") return std::string(kDirectorCancelled);
  return text;
}

}  // namespace quillory::director
