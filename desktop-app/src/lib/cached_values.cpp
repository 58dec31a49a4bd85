#include "lib/cached_values.h"

#include <algorithm>
#include <system_error>

#include "common/thread.h"
#include "git/bundled_git.h"
#include "lib/app_config_data.h"
#include "path_policy/project_root.h"
#include "path_policy/replace_write.h"
#include "path_policy/rooted_read.h"
#include "platform/system_error.h"
#include "runtime/director_runtime.h"
#include "common/channel.h"
#include "tuning/main_window_handle.h"

namespace quillory::lib {

namespace {

constexpr std::string_view kMakerSite = "https://quillory.com";
constexpr std::string_view kSystemGitConfigName = "system-gitconfig";
constexpr std::uint64_t kSystemGitConfigReadLimit = 64 * 1024;
// Progress updates waiting for the worker; a newer update soon follows a dropped one.
constexpr std::size_t kTaskbarQueue = 256;

using TaskbarSender = common::StreamSender<local_models::TaskbarProgress>;

std::optional<TaskbarSender>& taskbar_sender() {
  static OnceCell<std::optional<TaskbarSender>> cell;
  return cell.get_or_init([]() -> std::optional<TaskbarSender> {
    auto [sender, receiver] = common::make_stream_channel<local_models::TaskbarProgress>(kTaskbarQueue);
    auto worker = common::spawn_named("quillory-taskbar-progress", [receiver = std::make_shared<decltype(receiver)>(
                                                                         std::move(receiver))]() mutable {
      local_models::set_taskbar_progress(std::move(*receiver), [] { return tuning::main_window_handle(); });
    });
    if (!worker) return std::nullopt;
    worker->detach();
    return std::move(sender);
  });
}

// The file's current content: empty when it (or its folder) is missing.
common::Result<std::string> read_system_git_config(const std::filesystem::path& folder) {
  std::error_code missing;
  if (!std::filesystem::exists(folder, missing)) return std::string();
  auto root = path_policy::open_project_root(folder.string());
  if (!root) return std::unexpected(root.error());
  auto bytes = path_policy::project_rooted_read_optional(*root, kSystemGitConfigName, kSystemGitConfigReadLimit);
  if (!bytes) return std::unexpected(bytes.error());
  if (!*bytes) return std::string();
  return std::string((*bytes)->begin(), (*bytes)->end());
}

common::Result<void> write_system_git_config(const std::filesystem::path& folder, const std::string& content) {
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return common::fail(platform::SystemError{made.value()}.text());
  auto root = path_policy::open_project_root(folder.string());
  if (!root) return std::unexpected(root.error());
  return path_policy::project_rooted_write(*root, kSystemGitConfigName, content);
}

}  // namespace

common::Result<ToolDownloadClient> build_tool_download_client() {
  ToolDownloadClient client;
  client.user_agent = "Quillory/" + std::string(generated::kVersion) + " (+" + std::string(kMakerSite) + ")";
  return client;
}

const common::Result<ToolDownloadClient>& tool_download_client() {
  static OnceCell<common::Result<ToolDownloadClient>> cell;
  return cell.get_or_init(build_tool_download_client);
}

bool send_taskbar_progress(local_models::TaskbarProgress update) {
  auto& sender = taskbar_sender();
  return sender && sender->try_send(update);
}

bool taskbar_progress_worker_running() { return taskbar_sender().has_value(); }

common::Result<std::string> compute_git_system_config_path(
    const std::optional<coding_agents::CodingAgentFolders>& folders) {
  if (!folders) return common::fail(std::string(kGitNotBundled));
  auto git_root = git::bundled_git_root(folders->install_resources);
  if (!git_root) return common::fail(std::string(kGitNotBundled));
  auto included = runtime::process_argument_path((*git_root / "etc" / "gitconfig").string());
  if (!included) return std::unexpected(included.error());
  std::string include_path = *included;
  std::replace(include_path.begin(), include_path.end(), '\\', '/');
  const std::string wanted = "[include]\n\tpath = \"" + include_path + "\"\n";

  const std::filesystem::path folder = folders->support_folder / "git";
  auto current = read_system_git_config(folder);
  if (!current) return std::unexpected(current.error().wrapped("git_system_config_unreadable"));
  if (*current != wanted) {
    if (auto written = write_system_git_config(folder, wanted); !written) {
      return std::unexpected(written.error().wrapped("git_system_config_unwritten"));
    }
  }
  return runtime::process_argument_path((folder / kSystemGitConfigName).string());
}

const common::Result<std::string>& git_system_config_path() {
  static OnceCell<common::Result<std::string>> cell;
  return cell.get_or_init([] { return compute_git_system_config_path(coding_agents::coding_agent_folders()); });
}

}  // namespace quillory::lib
