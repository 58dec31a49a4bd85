#pragma once
// Whether a held root still is the folder its path leads to, and the opens that start from a
// folder path a user named: through a link (the one open that follows links, as its task), a
// folder selected earlier and reopened against its recorded identity, and a new folder whose
// parent is still appearing (a synchronised folder being filled in).

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "path_policy/identity.h"
#include "path_policy/project_root.h"
#include "platform/system_error.h"

namespace quillory::path_policy {

// The folder open_project_root_resolving_links opened, verified and closed again.
struct ResolvedProjectFolder {
  FilesystemIdentity identity;
  std::string final_path;                       // as the system reports it for the folder
  std::optional<std::string> link_target_text;  // only when a link was followed: the final path as display text
};

// Identity and final path only (the forms that have no use for the link target).
struct ResolvedFolderIdentity {
  FilesystemIdentity identity;
  std::string final_path;
};

// Proves that the root's own descriptor still has its recorded identity and that its path,
// walked afresh without links, still leads to that folder. Errors: the identity reads' texts,
// "project_root_binding_held_changed", "project_root_binding_path_unavailable",
// "project_root_binding_path_changed". The root's descriptor is never touched.
[[nodiscard]] common::Result<void> verify_project_root_binding(const ProjectRoot& root);

// Opens the folder at `path` as open_project_root does; when that fails and a link lies on the
// path, opens the folder the whole path resolves to instead and reports it as the link target.
// Errors: the plain open's text (no link on the path), "project_link_target_unavailable:" +
// system text, the target open's and the binding check's texts. Holds no descriptor after.
[[nodiscard]] common::Result<ResolvedProjectFolder> open_project_root_resolving_links(std::string_view path);
[[nodiscard]] common::Result<ResolvedFolderIdentity> open_project_root_resolving_links_identity(
    std::string_view path);

// Reopens a folder the user selected earlier. Gives its final path, or
// "selected_folder_identity_changed" (another folder is there now, or the binding fails) or
// "selected_folder_identity_unavailable:" + the open's text.
[[nodiscard]] common::Result<std::string> open_selected_folder_root(std::string_view path,
                                                                    const FilesystemIdentity& expected);

// Why create_dir_with_wait gave up: the last system error and the time spent.
struct CreateDirWaitFailure {
  platform::SystemError error;
  std::chrono::nanoseconds elapsed{0};
};

// Creates the one folder `path` (not its parents). A folder that now exists there counts as
// made (whatever it is, the caller's open judges it). "Not found" while `parent` exists is
// tried again with waits of 20 ms doubling to 250 ms until `deadline`. Gives the time spent.
[[nodiscard]] std::expected<std::chrono::nanoseconds, CreateDirWaitFailure> create_dir_with_wait(
    std::string_view path, std::string_view parent, std::chrono::nanoseconds deadline);

// The deadline callers give create_dir_with_wait: 12 seconds beneath a synchronised folder
// (OneDrive, OneDriveConsumer, OneDriveCommercial), 1 second elsewhere.
[[nodiscard]] std::chrono::nanoseconds create_dir_wait_deadline(std::string_view path);

}  // namespace quillory::path_policy
