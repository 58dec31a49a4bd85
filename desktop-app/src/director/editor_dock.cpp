#include "director/editor_dock.h"

#include <utility>

namespace quillory::director {

std::optional<EditorDock> EditorDockSlot::current() const {
  std::lock_guard lock(mutex_);
  return dock_;
}

void EditorDockSlot::set(std::optional<EditorDock> dock) {
  std::lock_guard lock(mutex_);
  dock_ = std::move(dock);
}

std::optional<EditorDock> current_editor_dock(const EditorDockSlot& slot) { return slot.current(); }

void set_editor_dock(EditorDockSlot& slot, std::optional<EditorDock> dock) { slot.set(std::move(dock)); }

}  // namespace quillory::director
