#pragma once
// The application proper: the process is prepared (temporary-folder variables from the user's
// default environment, panic hook, crash filter), the start waits while an installer still
// writes the program's files, the generated context is built on a thread with a large stack, and
// the framework application is built with its plug-ins, the `footage` scheme, the set-up hook,
// the command dispatcher and the page-load handler, and run on the main thread until its event
// loop ends.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "framework/app.h"
#include "framework/single_instance.h"

namespace quillory::dispatch {
class Dispatcher;
}  // namespace quillory::dispatch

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

using UserEnvironment = std::map<std::string, std::string>;

// The environment a new login of this process's user starts with: the system's login
// environment file (/etc/environment) and the account's HOME, SHELL, USER and LOGNAME.
// "windows_user_environment_token_failed:<error>" when the account cannot be read,
// "windows_user_environment_block_failed:<error>" when the environment file cannot be read,
// "windows_user_environment_empty" when nothing is left.
common::Result<UserEnvironment> user_environment_block();

// The same from the two files' texts (the environment file's absent when there is none): its
// NAME=VALUE lines ("export " and one pair of surrounding quotes dropped; comments, lines
// without "=" and lines starting with "=" skipped), then the entries of account `uid`. A later
// entry of a name replaces an earlier one.
UserEnvironment parse_user_environment(std::optional<std::string_view> environment_file, std::string_view passwd,
                                       std::uint32_t uid);

// The one-copy guard of this start, claimed before anything of the support folder, the log or
// the database is touched: the first copy (holding the lock), a start handed over to the
// running copy, or a start that must end because the running copy does not answer or the guard
// cannot be set up (`reason`; `guard_unavailable` for the latter).
struct SingleCopyRefused {
  std::string reason;
  bool guard_unavailable = false;
};
using SingleCopyClaim =
    std::variant<std::unique_ptr<framework::SingleInstanceServer>, framework::HandedOver, SingleCopyRefused>;
SingleCopyClaim claim_single_copy();

inline constexpr std::string_view kAlreadyRunningCaption = "Quillory is already running";
// "Quillory is already running, but it is not answering. ..."
std::string already_running_text();
// "Quillory could not make sure that only one copy of it runs, ..."
std::string single_copy_unchecked_text();

// Tells the user why this start ends (a dialog, or standard error without a display) and
// writes "single_copy_refused:<reason>" to standard error.
void tell_single_copy_refused(const SingleCopyRefused& refused);

// How often the main window's page started to load in this process.
std::uint64_t main_page_start_count();

// The framework's builder with everything the program registers: the single-instance and
// deep-link plug-ins, the `footage` scheme, the set-up hook, `dispatcher` as the command
// handler (it must outlive the application) and the page-load handler.
// `claimed` is the guard claimed at the start (the framework claims its own when empty).
framework::Builder desktop_app_builder(const dispatch::Dispatcher& dispatcher,
                                       std::unique_ptr<framework::SingleInstanceServer> claimed = nullptr);

// Builds the application from `builder` and `context` (a failure ends the process with the
// panic "error while building Quillory desktop app") and runs it with the run-event handler
// until the event loop ends.
void run_built_desktop_app(framework::Builder builder, framework::ApplicationContext context);

// Runs the application as the first copy (holding `guard`) and returns when its event loop has
// ended.
void run_desktop_app(std::unique_ptr<framework::SingleInstanceServer> guard);

}  // namespace quillory::lib
