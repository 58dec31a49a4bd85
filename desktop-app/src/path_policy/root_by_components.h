#pragma once
// Opening a project root by its path without trusting the path: the anchor first, then each
// folder by name beneath the handle of the one before, so the final handle is reached through
// plain folders only and never through a link.

#include <string_view>

#include "common/result.h"
#include "platform/unique_fd.h"

namespace quillory::path_policy {

// Opens the last folder of an absolute path ("/" alone gives the file-system root) and gives its
// handle, owned by the caller. A name that is listed but not yet openable is waited for, up to
// 12 seconds per name (waits 20 ms doubling to 250 ms). Errors:
// "project_root_path_not_absolute", "project_root_lexical_component_invalid" ("." or ".."),
// "project_root_windows_component_invalid", "project_root_anchor_open_failed:" + system text,
// "project_root_component_open_failed:" + system text + " at component N of M underOneDrive=..
// after X ms", and the plain-directory check's texts.
[[nodiscard]] common::Result<platform::UniqueFd> open_project_root_by_components(std::string_view absolute_path);

// True when the path is the folder named by the environment variable OneDrive, OneDriveConsumer
// or OneDriveCommercial, or lies beneath it (names compared exactly: they are case-sensitive here).
[[nodiscard]] bool is_under_onedrive_folder(std::string_view path);

}  // namespace quillory::path_policy
