#pragma once
// An update installed when the application quits: the installer that was fetched ahead is
// prepared at exit and started last, after everything else has ended.

#include <filesystem>
#include <optional>

#include "update/startup_update.h"

namespace quillory::update {

// An installer ready to start: its file and the update attempt folder written for it.
struct PreparedInstallerStart {
  std::filesystem::path installer;
  std::filesystem::path attempt_folder;
};

// At exit: when a fetched installer is ready, writes the update attempt folder (trigger quit)
// and answers its start. This build fetches no installer ahead, so there is none to prepare.
std::optional<PreparedInstallerStart> install_update_on_quit(const UpdateStatusRecord& status);

// Starts the prepared installer without waiting for it. A start that fails is written as
// "update_installer_start_failed:<error>" and its attempt folder is removed.
void start_prepared_installer(const PreparedInstallerStart& start);

}  // namespace quillory::update
