#include "lib/lock_probe.h"

#include "platform/file_lock.h"
#include "platform/file_ops.h"

namespace quillory::lib {

bool lock_file_held_elsewhere(const std::filesystem::path& folder, std::string_view name) {
  auto opened = platform::open_absolute_directory(folder.string());
  if (!opened) return false;
  platform::OpenOptions options;
  options.access = platform::Access::read;
  options.kind = platform::EntryKind::non_directory;
  auto lock = platform::open_beneath(opened->get(), name, options);
  if (!lock) return false;
  auto taken = platform::lock_exclusive_no_wait(lock->get());
  // Closing the descriptor gives a lock taken here straight back.
  return !taken && taken.error().kind() == platform::ErrorClass::transient;
}

}  // namespace quillory::lib
