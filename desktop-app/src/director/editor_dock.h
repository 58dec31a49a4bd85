#pragma once
// The one record of the engine editor's dock while it hosts a chat: which chat it shows, which
// hosted editor session holds it, and whether that chat was moved out to the main window. Its
// readers take a copy and never hold the lock while they talk to the editor or the database.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace quillory::director {

struct EditorDock {
  std::string chat_id;
  std::uint32_t editor_id = 0;  // the hosted editor session that holds the dock
  bool chat_in_window = false;  // the chat was moved out of the dock into the main window
  friend bool operator==(const EditorDock&, const EditorDock&) = default;
};

// The record behind its own lock; absent while no editor dock is connected.
class EditorDockSlot {
 public:
  // A copy of the record, or none.
  [[nodiscard]] std::optional<EditorDock> current() const;
  // Replaces the whole record (none clears it).
  void set(std::optional<EditorDock> dock);

 private:
  mutable std::mutex mutex_;
  std::optional<EditorDock> dock_;
};

// The record as it is now, copied under the slot's lock. Cannot fail.
[[nodiscard]] std::optional<EditorDock> current_editor_dock(const EditorDockSlot& slot);
// The editor host's writer: sets the record when it opens the editor with its dock for a chat,
// clears it when the hosted editor ends.
void set_editor_dock(EditorDockSlot& slot, std::optional<EditorDock> dock);

}  // namespace quillory::director
