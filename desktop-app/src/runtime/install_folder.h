#pragma once
// Where the program's installed companions live: the install prefix is the parent of the
// folder that holds the running executable, and the director runtime is installed beneath it
// in "lib/Quillory/davu662".

#include <filesystem>

#include "common/result.h"

namespace quillory::runtime {

// The director runtime's install root for an executable at `executable_path`:
// "install_prefix_unavailable" when the executable's folder or that folder has no parent.
[[nodiscard]] common::Result<std::filesystem::path> install_root_for_executable(
    const std::filesystem::path& executable_path);

// The same for the running executable: "current_exe_unavailable:<system text>" when its path
// cannot be read.
[[nodiscard]] common::Result<std::filesystem::path> app_install_folder();

}  // namespace quillory::runtime
