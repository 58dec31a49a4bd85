#pragma once
// Giving a file or folder another owner (lchown, never through a link), for tests that must
// show an entry owned by another account. Tests run as root, so this works for real.
// Test support only: the one place where test code may call the system directly.

#include <unistd.h>

#include <cstdint>
#include <filesystem>

namespace quillory::test_support {

// True when the entry at `path` now belongs to user `uid` (its group is left as it is).
inline bool change_owner(const std::filesystem::path& path, std::uint32_t uid) {
  return ::lchown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(-1)) == 0;
}

}  // namespace quillory::test_support
