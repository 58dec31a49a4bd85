#include "lib/app_folders.h"

#include <system_error>

#include "lib/app_config.h"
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

common::Result<std::filesystem::path> resource_folder() {
  auto executable = platform::current_executable_path();
  if (!executable) return common::fail("current_exe_unavailable", executable.error().text());
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(*executable, error);
  if (error) return common::fail("current_exe_unavailable", error.message());
  return canonical.parent_path();
}

}  // namespace quillory::lib
