#pragma once
// Moving a file or folder to the user's trash: the other platform's recycle bin is the
// freedesktop.org trash here, through GIO (g_file_trash). The entry goes to the home trash
// beneath XDG_DATA_HOME when it lies on the home folder's volume, else to that volume's own
// trash folder; GIO writes the ".trashinfo" record that lets the user put it back. Nothing here
// shows a prompt, so a trash move is never cancelled by the user.

#include <expected>
#include <string>
#include <string_view>

namespace quillory::platform {

enum class TrashFailureKind {
  // Busy or refused for now (the counterpart of access-denied and sharing failures): worth a retry.
  in_use,
  cancelled,
  failed,
};

struct TrashFailure {
  TrashFailureKind kind = TrashFailureKind::failed;
  std::string text;  // GIO's message
};

// Moves the entry at the absolute `path` (a final link is moved as itself) to the trash.
std::expected<void, TrashFailure> move_to_trash(std::string_view path);

}  // namespace quillory::platform
