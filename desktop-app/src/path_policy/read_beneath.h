#pragma once
// The read side of guarded file access: opening an existing file beneath a held folder (waiting
// briefly while another program holds it), the leaf-open steps of streamed reads, reading an
// open file to its end within a limit, and comparing an open file with bytes in memory.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace quillory::path_policy {

class ProjectRoot;

// Opens the plain file at `relative_path` beneath the root for reading; the caller owns it.
// Errors: the split's, the parent walk's, open_file_for_read_beneath's, and the plain-file and
// same-volume checks' texts, unchanged.
[[nodiscard]] common::Result<platform::UniqueFd> project_rooted_open_read(const ProjectRoot& root,
                                                                          std::string_view relative_path);

// Opens the existing non-folder entry `name` beneath `folder` for reading, never through a
// link. A busy file is tried 6 times (waits 25, 50, 100, 200, 400 ms). Errors:
// "project_file_open_failed:" + file_kind_label(name) + ":" + system text;
// "project_path_not_plain_file" for a link in that place.
[[nodiscard]] common::Result<platform::UniqueFd> open_file_for_read_beneath(int folder, std::string_view name);

// What kind of file a name is, without naming it: "project_godot", "ext_" + a 1-12 character
// alphanumeric extension in lower case, or "no_ext".
[[nodiscard]] std::string file_kind_label(std::string_view name);

// The sharing a streamed reader lets others have meanwhile. This platform has no share modes:
// the three opens are the same, and the stream open's identity checks do the protecting.
enum class StreamReadSharing { read_write_delete, read_write, read_delete };

// The leaf-open step of a streamed read: read access, existing entries (folders too), a final
// link opened as itself (and so refused for reading). No check, no retry.
[[nodiscard]] platform::SysResult<platform::UniqueFd> open_for_stream_read(StreamReadSharing sharing, int folder,
                                                                           std::string_view name);
[[nodiscard]] platform::SysResult<platform::UniqueFd> open_read_sharing_all(int folder, std::string_view name);
[[nodiscard]] platform::SysResult<platform::UniqueFd> open_read_sharing_no_delete(int folder,
                                                                                 std::string_view name);
[[nodiscard]] platform::SysResult<platform::UniqueFd> open_read_sharing_no_write(int folder,
                                                                                std::string_view name);

// Reads from the current position to the end in pieces of up to 128 KiB. A read error gives
// `read_failure_code` + ":" + system text; more than `limit` bytes gives `too_large_code` alone.
[[nodiscard]] common::Result<std::vector<std::uint8_t>> read_to_end_within_limit(
    int handle, std::uint64_t limit, std::string_view read_failure_code, std::string_view too_large_code);
[[nodiscard]] inline common::Result<std::vector<std::uint8_t>> read_optional_file_beneath(
    int handle, std::uint64_t limit, std::string_view read_failure_code, std::string_view too_large_code) {
  return read_to_end_within_limit(handle, limit, read_failure_code, too_large_code);
}

// True when the file, from its current position, holds exactly `expected`; false when it
// differs or cannot be read. Holds at most one 128 KiB piece in memory.
[[nodiscard]] bool content_equals_bytes(int handle, std::span<const std::uint8_t> expected);

}  // namespace quillory::path_policy
