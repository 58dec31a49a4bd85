#include "lib/app_folders.h"

#include <system_error>

#include "lib/app_config.h"
#include "platform/file_ops.h"
#include "platform/process.h"
#include "platform/user_folders.h"

namespace quillory::lib {

std::optional<std::filesystem::path> app_data_folder() {
  auto home = platform::user_config_home();
  if (!home) return std::nullopt;
  return std::filesystem::path(*home) / std::string(application_identifier());
}

std::optional<std::filesystem::path> local_app_data_folder() {
  auto home = platform::user_data_home();
  if (!home) return std::nullopt;
  return std::filesystem::path(*home) / std::string(application_identifier());
}

common::Result<void> create_owner_only_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  if (error) return common::fail("owner_only_folder_failed", platform::SystemError{error.value()}.text());
  auto parent = platform::open_absolute_directory(folder.parent_path().string());
  if (!parent) return common::fail("owner_only_folder_failed", parent.error().text());
  auto made = platform::make_directory_beneath(parent->get(), folder.filename().string(), 0700);
  if (made) return common::ok();
  if (made.error().kind() != platform::ErrorClass::exists) return common::fail("owner_only_folder_failed", made.error().text());
  if (!std::filesystem::is_directory(folder, error)) {
    return common::fail("owner_only_folder_failed", platform::SystemError::of(platform::ErrorClass::not_a_directory).text());
  }
  return common::ok();
}

common::Result<std::filesystem::path> resource_folder() {
  auto executable = platform::current_executable_path();
  if (!executable) return common::fail("current_exe_unavailable", executable.error().text());
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(*executable, error);
  if (error) return common::fail("current_exe_unavailable", error.message());
  return canonical.parent_path();
}

}  // namespace quillory::lib
