#pragma once
// Values made once per process, on first use, and shared by every later user. Each sits in a
// set-once cell: the first caller computes it while later callers wait, and everyone then reads
// the stored value, success or error. A failure is computed once, never tried again.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "coding_agents/agent_folders.h"
#include "common/result.h"
#include "local_models/taskbar_progress.h"

namespace quillory::lib {

// A process-wide set-once cell.
template <class T>
class OnceCell {
 public:
  // The stored value, computed by `make` when the cell is empty; concurrent first callers wait
  // for the one computation.
  template <class Make>
  T& get_or_init(Make&& make) {
    std::call_once(once_, [&] { value_.emplace(std::forward<Make>(make)()); });
    return *value_;
  }

 private:
  std::once_flag once_;
  std::optional<T> value_;
};

// ---- the tool-download client ----

struct ToolDownloadClient {
  std::string user_agent;
  std::chrono::seconds connect_timeout{30};   // setting up the connection
  std::chrono::seconds request_timeout{600};  // the whole request
};
// "Quillory/<version> (+https://quillory.com)" with the two limits.
common::Result<ToolDownloadClient> build_tool_download_client();
const common::Result<ToolDownloadClient>& tool_download_client();

// ---- the taskbar progress worker ----

// Hands a progress update to the worker "quillory-taskbar-progress", started on first use;
// false (dropped) when no worker runs or it is behind.
bool send_taskbar_progress(local_models::TaskbarProgress update);
// Whether the worker runs (false once it could not be started).
bool taskbar_progress_worker_running();

// ---- the app's own system git configuration ----

inline constexpr std::string_view kGitNotBundled = "git_not_bundled:This build of Quillory has no Git.";

// The path of "git/system-gitconfig" in the support folder, written (only when its content
// differs) to include the installed git's "etc/gitconfig". Errors: kGitNotBundled without the
// installed-folders record or the installed git, "pinned_windows_process_argument_path_invalid",
// "git_system_config_unreadable:<error>", "git_system_config_unwritten:<error>".
common::Result<std::string> compute_git_system_config_path(
    const std::optional<coding_agents::CodingAgentFolders>& folders);
// The same, once per process, from the folders the set-up handed over.
const common::Result<std::string>& git_system_config_path();

}  // namespace quillory::lib
