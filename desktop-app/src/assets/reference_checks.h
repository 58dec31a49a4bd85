#pragma once
// Checks of a selected asset reference in a project: its recorded project path, and the digest
// of the file found for it.
#include <string_view>

#include "common/result.h"
#include "path_policy/project_file_services.h"

namespace quillory::assets {

// Success for a non-empty path that neither begins nor ends with "/", holds no "\" or NUL, and
// whose "/"-separated parts are none of "", "." or "..". Else "asset_reference_project_path_invalid".
[[nodiscard]] common::Result<void> check_reference_project_path(std::string_view project_path);

// Moves to the file's start and hashes it in 128 KiB blocks: the SHA-256 and the byte count.
// Error: label + "_read_failed:" + system text.
[[nodiscard]] common::Result<path_policy::ReferenceFileDigest> hash_reference_file(int handle, std::string_view label);

// The two calls above for path_policy's reference count.
[[nodiscard]] path_policy::AssetReferenceServices asset_reference_services();

}  // namespace quillory::assets
