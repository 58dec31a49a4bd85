#pragma once
// Thread bodies of commands, director tools and background features: the starter moves the
// work's inputs into a new thread and the body runs one operation of the subsystem that owns
// the work, then frees the values. These are the bodies that do more than call one operation,
// and the adapters the others are started with.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "common/channel.h"
#include "common/joined_worker.h"
#include "common/result.h"
#include "common/thread.h"

namespace quillory::lib {

// Runs `body` on a detached thread named `name`; the thread owns what `body` captured and frees
// it when it ends. The thread's start failure is the error.
common::Result<void> spawn_worker(std::string name, std::move_only_function<void()> body);

using common::run_joined_worker;

// The Blender idle reaper: every 30 seconds, ends when `exiting` answers true, else closes the
// Blender sessions idle for 600 seconds. Time is read through platform::clock().
inline constexpr std::chrono::seconds kBlenderReaperInterval{30};
inline constexpr std::chrono::seconds kBlenderIdleLimit{600};
common::Result<void> spawn_blender_idle_reaper(std::function<void(std::chrono::seconds idle_limit)> close_idle_sessions,
                                               std::function<bool()> exiting);

// The installer check loop: until the stop flag is set, one pass, then a 1-second sleep.
inline constexpr std::chrono::seconds kInstallerCheckInterval{1};
common::Result<void> spawn_installer_check_loop(std::shared_ptr<std::atomic<bool>> stop,
                                                std::function<void()> installer_check_pass);

// One slice of the installed-tree hash work: in background mode when asked, which the thread
// leaves again whatever the work's outcome.
common::Result<void> run_tree_hash_slice(bool background, const std::function<common::Result<void>()>& work);

// Performs a prepared service request on "quillory-account-answer" and sends its outcome; an
// outcome whose receiver stopped waiting is dropped.
common::Result<void> spawn_account_answer(std::move_only_function<common::Result<std::string>()> request,
                                          common::OneshotSender<common::Result<std::string>> outcome);

// The partner-site driver's URL check: refused when shorter than 4 characters or not beginning
// with "http"; an existing decision stands; otherwise `url_allowed` decides.
bool partner_site_url_accepted(std::string_view url, std::optional<bool> decision,
                               const std::function<bool(std::string_view)>& url_allowed);

// "/repos/<owner>/<name>/contents/project.godot".
std::string repository_game_probe_path(std::string_view owner, std::string_view name);
// True when the source-hosting request for that path did not fail.
bool check_repository_is_game(std::string_view owner, std::string_view name,
                              const std::function<common::Result<void>(std::string_view path)>& github_request);

}  // namespace quillory::lib
