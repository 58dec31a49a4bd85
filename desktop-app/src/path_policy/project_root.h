#pragma once
// A held project root: a folder opened once, component by component, whose descriptor is kept
// for the root's whole life. Every later access beneath it starts from that descriptor, never
// from the folder's path text.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "path_policy/identity.h"
#include "platform/file_facts.h"
#include "platform/unique_fd.h"

namespace quillory::path_policy {

// Asked between the steps of a long operation: go on (success) or the ErrorText that ends the
// operation, which the operation then returns unchanged.
using StopCheck = std::function<common::Result<void>()>;

// The identity of an open descriptor with the device number the system gives its volume now.
struct HeldIdentity {
  FilesystemIdentity identity;
  std::uint64_t device_id = 0;
};

// One opened folder: its descriptor (owned, closed once when the root is dropped), its identity
// read from that descriptor at open time, and a path. Moved, never copied.
class ProjectRoot {
 public:
  ProjectRoot(platform::UniqueFd handle, FilesystemIdentity identity, std::string path)
      : handle_(std::move(handle)), identity_(std::move(identity)), path_(std::move(path)) {}
  // With the device number read with the identity: its volume's facts are then known for as
  // long as the descriptor is held, and checks of entries on that device need no further read.
  ProjectRoot(platform::UniqueFd handle, HeldIdentity held, std::string path)
      : handle_(std::move(handle)), identity_(std::move(held.identity)), path_(std::move(path)),
        device_id_(held.device_id) {}
  ProjectRoot(ProjectRoot&&) noexcept = default;
  ProjectRoot& operator=(ProjectRoot&&) noexcept = default;
  ProjectRoot(const ProjectRoot&) = delete;
  ProjectRoot& operator=(const ProjectRoot&) = delete;

  // The held directory descriptor; borrowed, never closed by the caller.
  [[nodiscard]] int handle() const { return handle_.get(); }
  [[nodiscard]] const FilesystemIdentity& identity() const { return identity_; }
  // The final path the system reports for the held descriptor (roots from open_project_root),
  // or the parent root's path with the relative names appended after '/' (child roots).
  [[nodiscard]] const std::string& path() const { return path_; }
  // The root's volume as platform::read_file_facts_on_volume takes it (device number and
  // volume id), when the root was opened with its device number.
  [[nodiscard]] std::optional<platform::FileFacts> known_volume() const {
    const auto* own = identity_.as_unix();
    if (device_id_ == 0 || own == nullptr) return std::nullopt;
    platform::FileFacts facts;
    facts.device_id = device_id_;
    facts.volume_id = own->device;
    return facts;
  }

 private:
  platform::UniqueFd handle_;
  FilesystemIdentity identity_;
  std::string path_;
  std::uint64_t device_id_ = 0;  // 0: not known
};

// Opens `path` (absolute, or relative to the current folder) as a root, one component at a time,
// never through a link. With `expected`, a folder whose identity no longer counts as the
// expected one fails with exactly "project_root_identity_changed".
[[nodiscard]] common::Result<ProjectRoot> open_project_root(
    std::string_view path, const std::optional<FilesystemIdentity>& expected = std::nullopt);

// The identity (volume, inode) of any open descriptor, file or folder.
[[nodiscard]] common::Result<FilesystemIdentity> read_handle_file_id(int handle);
// The same with the descriptor's device number (same error text).
[[nodiscard]] common::Result<HeldIdentity> read_handle_held_identity(int handle);

// The path the system reports for an open descriptor.
[[nodiscard]] common::Result<std::string> read_handle_final_path(int handle);

// Whether `observed` still counts as `expected` when a path is reopened. Ids that differ on one
// volume are a replacement, except on network and FAT-family volumes whose ids are not stable;
// without volume facts they never match.
[[nodiscard]] bool filesystem_identity_matches(const FilesystemIdentity& expected,
                                               const FilesystemIdentity& observed,
                                               const std::optional<VolumeKind>& volume);

// True for a hidden entry (last name begins with '.') other than the product folder ".quillory"
// itself at the top of the project.
[[nodiscard]] bool is_dot_entry_other_than_product_folder(std::string_view relative_path);

// True for a project id: "qlp_" then '-', ASCII letters and digits (at least one letter or
// digit), 8 to 80 bytes in all.
[[nodiscard]] bool is_valid_project_id(std::string_view text);

}  // namespace quillory::path_policy
