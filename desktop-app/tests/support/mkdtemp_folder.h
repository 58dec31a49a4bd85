#pragma once
// A fresh, uniquely named folder under the system's temp folder (mkdtemp), for tests that need
// real files. Test support only: the one place where test code may call the system directly.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quillory::test_support {

// Makes the folder; an empty path when the system refuses.
inline std::filesystem::path make_temp_folder(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// Removes the folder and everything beneath it, ignoring failures.
inline void remove_temp_folder(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace quillory::test_support
