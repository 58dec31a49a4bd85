#include "platform/trash.h"

#include <gio/gio.h>

namespace quillory::platform {

std::expected<void, TrashFailure> move_to_trash(std::string_view path) {
  const std::string owned(path);
  GFile* file = g_file_new_for_path(owned.c_str());
  GError* error = nullptr;
  const gboolean moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return {};
  TrashFailure failure;
  if (error == nullptr) {
    failure.text = "unknown failure";
    return std::unexpected(std::move(failure));
  }
  failure.text = error->message != nullptr ? error->message : "unknown failure";
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_BUSY:
      case G_IO_ERROR_PERMISSION_DENIED:
        failure.kind = TrashFailureKind::in_use;
        break;
      case G_IO_ERROR_CANCELLED:
        failure.kind = TrashFailureKind::cancelled;
        break;
      default:
        failure.kind = TrashFailureKind::failed;
        break;
    }
  }
  g_error_free(error);
  return std::unexpected(std::move(failure));
}

}  // namespace quillory::platform
