#include "platform/user_folders.h"

#include <cstdlib>
#include <string_view>

#include "platform/local_socket.h"

namespace quillory::platform {

namespace {

std::optional<std::string> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> under_home(std::string_view tail) {
  auto home = user_home();
  if (!home) return std::nullopt;
  return *home + std::string(tail);
}

}  // namespace

std::optional<std::string> user_config_home() {
  if (auto value = absolute_variable("XDG_CONFIG_HOME")) return value;
  return under_home("/.config");
}

std::optional<std::string> user_data_home() {
  if (auto value = absolute_variable("XDG_DATA_HOME")) return value;
  return under_home("/.local/share");
}

std::optional<std::string> user_home() { return absolute_variable("HOME"); }

SysResult<std::string> user_runtime_folder() {
  if (auto value = absolute_variable("XDG_RUNTIME_DIR")) return *value;
  std::string folder = "/tmp/quillory-runtime-" + std::to_string(current_process_uid());
  if (auto made = ensure_private_folder(folder); !made) return std::unexpected(made.error());
  return folder;
}

}  // namespace quillory::platform
