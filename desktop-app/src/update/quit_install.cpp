#include "update/quit_install.h"

#include <iostream>
#include <system_error>

#include "platform/process.h"

namespace quillory::update {

std::optional<PreparedInstallerStart> install_update_on_quit(const UpdateStatusRecord&) { return std::nullopt; }

void start_prepared_installer(const PreparedInstallerStart& start) {
  auto started = platform::start_detached_child(start.installer.string(), {});
  if (started) return;
  std::cerr << ("update_installer_start_failed:" + started.error().text() + "\n");
  std::error_code ignored;
  std::filesystem::remove_all(start.attempt_folder, ignored);
}

}  // namespace quillory::update
