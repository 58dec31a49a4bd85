#include "native/preview_supervisor.h"

namespace quillory::native {

void PreviewSupervisor::set_editor_host_adapter(std::shared_ptr<const EditorHostAdapter> adapter) {
  std::lock_guard guard(mutex_);
  if (!adapter_) adapter_ = std::move(adapter);
}

std::shared_ptr<const EditorHostAdapter> PreviewSupervisor::editor_host_adapter() const {
  std::lock_guard guard(mutex_);
  return adapter_;
}

void set_preview_editor_host_adapter(PreviewSupervisor& supervisor, std::shared_ptr<const EditorHostAdapter> adapter) {
  supervisor.set_editor_host_adapter(std::move(adapter));
}

}  // namespace quillory::native
