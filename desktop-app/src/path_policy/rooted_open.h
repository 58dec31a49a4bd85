#pragma once
// Opening entries beneath a held folder one name at a time, never joining path text and never
// following a link: the primitives every guarded read, write, rename and removal starts from.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "path_policy/directory_flush.h"
#include "path_policy/identity.h"
#include "path_policy/project_root.h"
#include "path_policy/relative_path.h"
#include "platform/file_ops.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace quillory::path_policy {

// What a caller of open_beneath_handle chooses.
struct RelativeOpenOptions {
  platform::Access access = platform::Access::read;
  // Share mode bits (read 0x1, write 0x2, delete 0x4). This platform has no share modes: the
  // value is kept for the record, and callers re-check identity and link counts instead.
  std::uint32_t share = 0x7;
  bool backup_semantics = false;    // a folder may be opened
  bool open_reparse_point = false;  // a link in the named place is opened as itself (path-only)
  bool directory_required = false;  // anything but a folder fails as "not a directory"
  bool links_refused = false;       // a link in the named place fails as "link refused"
  platform::Disposition disposition = platform::Disposition::open_existing;
  std::uint32_t create_mode = 0666;  // for a created file, before the umask
};

// Every parent folder on the walk, the root's own folder and project_rooted_open_child.
[[nodiscard]] RelativeOpenOptions directory_open_options();
// Plain files opened for reading; a folder opens (and is refused by the caller's check), a
// link is opened as itself.
[[nodiscard]] RelativeOpenOptions file_read_open_options(std::uint32_t share = 0x7);

// Opens the existing entry `name` (one component) beneath `dir`; the name "." opens `dir`
// itself again. A reserved device name is not found without asking the system.
[[nodiscard]] platform::SysResult<platform::UniqueFd> open_beneath_handle(
    int dir, std::string_view name, const RelativeOpenOptions& options);

// Creates a new file or folder `name` beneath `dir` and opens it (read and write for a file,
// read for a folder); an existing entry of any kind fails as "exists". With a descriptor the
// entry carries exactly its mode from the start; without one it gets the default permissions.
[[nodiscard]] platform::SysResult<platform::UniqueFd> create_new_beneath_handle(
    int dir, std::string_view name, const std::optional<SecurityDescriptor>& descriptor,
    bool directory, bool delete_access);

// True for the failures that mean the entry is missing.
[[nodiscard]] bool is_not_found(const platform::SystemError& error);

// The folders of a walk: a duplicate of the root's descriptor first, then one per parent
// component. Never empty; last() is the folder the last component lives in. Owned by the caller.
class ParentChain {
 public:
  explicit ParentChain(platform::UniqueFd root_duplicate);
  [[nodiscard]] int last() const { return handles_.back().get(); }
  [[nodiscard]] std::size_t size() const { return handles_.size(); }
  [[nodiscard]] int at(std::size_t index) const { return handles_.at(index).get(); }
  void push(platform::UniqueFd handle) { handles_.push_back(std::move(handle)); }

 private:
  std::vector<platform::UniqueFd> handles_;
};

// Opens (with `create`, creates owner-only 0700) every parent folder beneath the root.
// Errors: "project_root_clone_failed:", "project_parent_open_failed:" + system text,
// "project_rooted_create_dir_failed:...", "project_rooted_created_directory_mode_invalid",
// "project_rooted_create_dir_sync_failed:...", the plain-directory and volume checks' texts.
[[nodiscard]] common::Result<ParentChain> project_rooted_open_parent(
    const ProjectRoot& root, std::span<const std::string> parents, bool create);

// As the non-creating walk, but a missing parent answers none.
[[nodiscard]] common::Result<std::optional<ParentChain>> project_rooted_open_parent_optional(
    const ProjectRoot& root, std::span<const std::string> parents);

// Opens the folder at `relative_path` beneath the root as a root of its own; none when its
// last component is missing (a missing parent is an error).
[[nodiscard]] common::Result<std::optional<ProjectRoot>> project_rooted_open_child(
    const ProjectRoot& root, std::string_view relative_path);

// The expecting form: a missing folder is an error ("project_rooted_child_open_failed:"), and
// with an expected identity another folder fails with "project_rooted_child_identity_changed".
[[nodiscard]] common::Result<ProjectRoot> project_rooted_open_child(
    const ProjectRoot& root, std::string_view relative_path,
    const std::optional<FilesystemIdentity>& expected);

// The path text of an entry beneath the root: the root's path with each name of `relative`
// appended after one '/'. For records and messages only; entries are never opened by it.
[[nodiscard]] std::string path_beneath(const ProjectRoot& root, const ProjectRelativePath& relative);

}  // namespace quillory::path_policy
