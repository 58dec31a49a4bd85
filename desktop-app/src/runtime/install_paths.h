#pragma once
// Where the program is installed and where its per-user support files live, resolved to their
// final folders and checked before an update touches anything.
//
// On this system the user's local data folder is $XDG_DATA_HOME and the roaming one
// $XDG_CONFIG_HOME. The per-user install is a prefix directly in $XDG_DATA_HOME holding
// "bin/quillory-desktop"; the support root is "com.quillory.desktop" in $XDG_CONFIG_HOME.
// Error details are ".os_" and the errno in decimal.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "common/result.h"
#include "platform/system_error.h"

namespace quillory::runtime {

inline constexpr std::string_view kMainExecutableName = "quillory-desktop";
inline constexpr std::string_view kSupportRootName = "com.quillory.desktop";
inline constexpr std::chrono::milliseconds kTransientRetryWindow{10'000};

struct NsisInstallLayout {
  std::filesystem::path install_parent;  // final path of $XDG_DATA_HOME
  std::filesystem::path installed_root;  // the install prefix
  std::string installed_root_name;
  std::filesystem::path main_executable;
};

// "os_" + errno.
[[nodiscard]] std::string os_error_code_text(const platform::SystemError& error);

// Runs `step` until it succeeds or fails with an error other than a transient one or access
// denied; waits 20 ms doubling to 500 ms, all within `window` from the first attempt.
template <class T>
platform::SysResult<T> retry_transient(const std::function<platform::SysResult<T>()>& step,
                                       std::chrono::milliseconds window = kTransientRetryWindow);

// The running program's install layout. Errors: "windows_local_app_data_unavailable",
// "windows_nsis_current_executable_unavailable", "windows_nsis_install_parent_unavailable[.os_N]",
// "windows_nsis_install_parent_invalid", "windows_nsis_main_executable_unavailable[.os_N]",
// "windows_nsis_main_executable_invalid", "windows_nsis_installed_root_unavailable[.os_N]",
// "windows_nsis_installed_root_invalid".
[[nodiscard]] common::Result<NsisInstallLayout> resolve_nsis_install_layout(
    std::chrono::milliseconds window = kTransientRetryWindow);
// The same for an executable at `executable_path` (the running one above).
[[nodiscard]] common::Result<NsisInstallLayout> resolve_install_layout_for(const std::string& executable_path,
                                                                          std::chrono::milliseconds window);

// The support root's final path. Errors: "windows_roaming_app_data_unavailable",
// "windows_support_root_unavailable[.os_N]", "windows_support_root_invalid".
[[nodiscard]] common::Result<std::filesystem::path> resolve_support_root(
    std::chrono::milliseconds window = kTransientRetryWindow);

}  // namespace quillory::runtime
