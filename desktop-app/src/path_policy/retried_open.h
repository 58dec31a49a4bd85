#pragma once
// Path-level opens and metadata reads that wait out a file another program holds for a moment
// (a virus scanner, an indexer, an installer closing its handles) instead of failing at once.
// Unlike the rest of the guarded file access they take a whole path, not a name beneath a root.

#include <chrono>
#include <string_view>

#include "platform/file_facts.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace quillory::path_policy {

// Opens the entry at `path` (files and folders), for reading or, with `metadata_only`,
// path-only. A link in the last place is opened as itself, never followed. A sharing or access
// refusal is tried again with waits of 20 ms doubling to 500 ms (never past `deadline`; zero
// means one attempt); any other failure, or the last one, is returned as it is.
[[nodiscard]] platform::SysResult<platform::UniqueFd> open_path_with_retry(std::string_view path,
                                                                          std::chrono::nanoseconds deadline,
                                                                          bool metadata_only);

// The facts of the entry at `path` without following a link in the last place, waiting out
// sharing and access refusals for up to 10 seconds on the same schedule.
[[nodiscard]] platform::SysResult<platform::FileFacts> metadata_with_retry(std::string_view path);

}  // namespace quillory::path_policy
