#pragma once
// Starting the local director coordinator and proving it gone: its written-out environment
// (nothing of the program's own environment reaches it unless named here), its start in a job
// of its own under the child-spawn lock, and the proof, before a turn settles, that the child
// is still the one started, its job is empty and its own end was seen.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "director/director_children.h"
#include "platform/child_process.h"
#include "runtime/process_identity.h"
#include "stage_host/journal_reaper.h"

namespace quillory::director {

inline constexpr std::string_view kDirectorHomeRelative = ".godot/quillory-director-home-v1";

// The proxy the desktop session is set to (GNOME's proxy settings), in the form the proxy
// choice reads: a manual proxy switched on, its server text ("host:port", or per-scheme
// "https=host:port;http=host:port") and its bypass list separated by ";".
struct SystemProxyValues {
  bool enabled = false;
  std::optional<std::string> server;
  std::optional<std::string> bypass;
};

// What the environment builder reads of the program: its own environment, the folders of the
// git installed with it (absent when it carries none) and the session's proxy settings.
struct CoordinatorEnvironmentSource {
  std::map<std::string, std::string> variables;
  std::optional<std::filesystem::path> git_program_folder;
  std::optional<std::filesystem::path> git_root;
  std::optional<SystemProxyValues> system_proxy;
};

// This process's environment and the session's proxy settings; the git folders are the turn's
// to fill.
[[nodiscard]] CoordinatorEnvironmentSource current_coordinator_environment_source();

using EnvironmentPairs = std::vector<std::pair<std::string, std::string>>;

// The entry of `scheme` in a per-scheme proxy list ("http=a:80;https=b:443"), letter case of
// the scheme ignored; none when no entry matches with a value.
[[nodiscard]] std::optional<std::string> select_scheme_proxy(std::string_view text, std::string_view scheme);

// The proxy variables of the coordinator: the program's own HTTPS_PROXY, HTTP_PROXY, ALL_PROXY
// and NO_PROXY (each lower-case name read when its upper-case one is absent) when any but
// NO_PROXY is set; else the session's manual proxy; with NODE_USE_ENV_PROXY=1 last whenever a
// proxy is named. Never fails: whatever is unreadable or refused gives fewer variables.
[[nodiscard]] EnvironmentPairs read_system_proxy_settings(const CoordinatorEnvironmentSource& source);

// Replaces `command`'s environment with exactly: NODE_COMPILE_CACHE, QUILLORY_BUNDLED_GIT_ROOT
// (only with a git of the program's own), PATH (that git's program folder first), HOME and the
// XDG config, data and cache folders in the director home inside the project, TMPDIR (only
// when the program has one), NODE_USE_SYSTEM_CA=1 and the proxy variables. Writes nothing to
// disk. Errors: the compile cache's, "local_director_windows_path_missing",
// "pinned_windows_process_argument_path_invalid", "local_director_windows_path_invalid:path
// segment contains `:`", "local_director_windows_temp_missing".
[[nodiscard]] common::Result<void> build_coordinator_environment(platform::ChildSpec& command,
                                                                 const std::filesystem::path& support_folder,
                                                                 const std::filesystem::path& project_root,
                                                                 const CoordinatorEnvironmentSource& source);

// Starts the coordinator command in a job of its own under the process-wide child-spawn lock,
// running the pinned runtime at `runtime_path` when given. "local_director_spawn_failed:" and
// the detail.
[[nodiscard]] common::Result<runtime::ProvedChild> spawn_coordinator_child(
    const platform::ChildSpec& command, const std::optional<std::string>& runtime_path);

// The lock every start of a child in a job takes.
[[nodiscard]] std::mutex& child_spawn_lock();

// Under the child's lock: the child is the process `pid`, its job is killed and proved empty
// within 5 s, and its own end is recorded within 5 s more (both on the clock seam).
// "local_director_windows_job_authority_changed" (nothing is killed),
// "local_director_windows_job_authority_missing", "local_director_windows_job_cleanup_failed:<stop
// failure>", "local_director_wait_failed:<system text>", "local_director_direct_child_ownership_unproven".
[[nodiscard]] common::Result<void> prove_coordinator_job_cleanup(std::uint32_t pid, CoordinatorChild& child);

// The child's process part as the operation journal's reaper reads it: the coordinator, the
// job it leads and its end once reaped.
void fill_coordinator_process_record(CoordinatorChild& child, stage_host::CoordinatorProcessRecord& record);

// A child stopped from outside the output reader (cancel, stop, exit): the proof above, then
// its request writer and pipe readers joined and its error readers drained (2 s). A join that
// fails while its slot or readers are left is the failure.
[[nodiscard]] common::Result<void> settle_stopped_coordinator(std::uint32_t pid, CoordinatorChild& child);

class DirectorLifecycle;

// Ends the turn's coordinator on a failure `error` after the spawn: settles and forgets the
// child registered under `pid` ("<error>:<settle failure>" when that fails, the child then
// stays registered for the exit drain); with a job root, reaps the operation's processes
// through its journal ("<...>:<reap failure>"), or "<...>:local_director_process_ownership_missing"
// when the child was no longer registered. Gives the final error text.
[[nodiscard]] std::string fail_turn_coordinator(DirectorLifecycle& lifecycle, std::uint32_t pid,
                                                const std::filesystem::path& db_path,
                                                const std::filesystem::path& support_folder,
                                                const std::optional<std::filesystem::path>& job_root,
                                                const std::string& error);

}  // namespace quillory::director
