#pragma once
// Reading files beneath a held root: bounded whole reads (optionally supervised by a stop
// check), optional reads, unbounded reads, and opens that hand a checked file to the caller for
// streaming. None follows a link, creates anything or leaves a folder descriptor open.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "path_policy/identity.h"
#include "path_policy/project_root.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace quillory::path_policy {

using FileBytes = std::vector<std::uint8_t>;

// The whole file at `relative_path` if it is a plain file with one name on the root's volume,
// at most `max_bytes` long, and still the same file after its last byte. Errors include
// "project_rooted_read_open_failed:", "project_rooted_read_too_large",
// "project_rooted_read_identity_invalid", "project_rooted_read_failed:".
[[nodiscard]] common::Result<FileBytes> project_rooted_read(const ProjectRoot& root,
                                                            std::string_view relative_path,
                                                            std::uint64_t max_bytes);

// The same read, asking `stop` before anything is opened and before every chunk; its answer
// ends the read and is returned unchanged.
[[nodiscard]] common::Result<FileBytes> project_rooted_read_supervised(const ProjectRoot& root,
                                                                       std::string_view relative_path,
                                                                       std::uint64_t max_bytes,
                                                                       const StopCheck& stop);

// None when the last component is missing (a missing folder is an error); otherwise the file,
// which must deliver exactly the size reported when it was opened and at most `max_bytes`.
[[nodiscard]] common::Result<std::optional<FileBytes>> project_rooted_read_optional(
    const ProjectRoot& root, std::string_view relative_path, std::uint64_t max_bytes);

// The whole file with no limit and no link or identity check; the open waits out a file that
// is briefly busy. Errors: "project_file_open_failed:<class>:", "project_file_read_failed:".
[[nodiscard]] common::Result<FileBytes> project_rooted_read_to_end(const ProjectRoot& root,
                                                                   std::string_view relative_path);

// The checked plain file opened for reading, handed to the caller.
[[nodiscard]] common::Result<platform::UniqueFd> project_rooted_open_plain_file(const ProjectRoot& root,
                                                                                std::string_view relative_path);

// A plain file with one name, opened for streamed reading, with the facts read from its
// descriptor just after the open. The caller owns the descriptor.
struct RootedReadStream {
  platform::UniqueFd handle;
  FilesystemIdentity identity;
  std::uint64_t links = 0;
  std::uint64_t size = 0;
  std::uint32_t attributes = 0;
};

// Opens the last component beneath its folder's descriptor (see open_read_sharing_all and its
// siblings).
using RootedReadOpener = std::function<platform::SysResult<platform::UniqueFd>(int dir, std::string_view name)>;

// Errors: "project_rooted_stream_read_open_failed:" + system text,
// "project_rooted_stream_read_identity_invalid", and the checks' texts.
[[nodiscard]] common::Result<RootedReadStream> project_rooted_stream_read_open(const ProjectRoot& root,
                                                                               std::string_view relative_path,
                                                                               const RootedReadOpener& opener);

// None when the file or one of its folders is missing.
[[nodiscard]] common::Result<std::optional<RootedReadStream>> project_rooted_optional_stream_read_open(
    const ProjectRoot& root, std::string_view relative_path);

}  // namespace quillory::path_policy
