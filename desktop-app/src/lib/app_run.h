#pragma once
// The application proper: the process is prepared (panic hook), the start waits while an
// installer still writes the program's files, the generated context is built on a thread with a
// large stack, and the framework application is built with its set-up hook and run on the main
// thread until its event loop ends.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quillory::lib {

// The installer holds this lock file in the user's runtime folder while it writes the
// program's files (the named mutex "Local\Quillory.Installer.Writing.v1" of the installer).
inline constexpr std::string_view kInstallerWritingLockName = "Quillory.Installer.Writing.v1";
inline constexpr std::chrono::seconds kInstallerWaitLimit{600};
inline constexpr std::chrono::milliseconds kInstallerPollInterval{200};
inline constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;

// True while another process holds the installer's lock file in `runtime_folder` (a missing
// file, or one nobody holds, is false). The lock is only probed, never kept.
bool installer_lock_held(const std::filesystem::path& runtime_folder);

// Waits while the installer holds its lock, at most 600 seconds, showing the wait note. Answers
// the milliseconds waited when the wait loop ran, nullopt when no wait was needed.
std::optional<std::uint64_t> wait_for_installer(const std::filesystem::path& runtime_folder);

// Runs the application and returns when its event loop has ended.
void run_desktop_app();

}  // namespace quillory::lib
