#pragma once
// The program's own folders, by role: the application-data folder that holds the support data
// (<config home>/<identifier>), the local data folder for larger data (<data home>/<identifier>),
// and the install folder the program runs from.

#include <filesystem>
#include <optional>

#include "common/result.h"

namespace quillory::lib {

// <config home>/<identifier>; nullopt when the user has no configuration home.
std::optional<std::filesystem::path> app_data_folder();

// <data home>/<identifier>; nullopt when the user has no data home.
std::optional<std::filesystem::path> local_app_data_folder();

// Makes `folder` (the support folder: it holds the database and the program's secrets)
// owner-only (0700) when it is absent, its missing parents as ordinary folders; an existing
// folder is left as it is. A non-folder there fails with its system text.
common::Result<void> create_owner_only_folder(const std::filesystem::path& folder);

// The canonical folder that holds the running executable (the program's resource folder).
common::Result<std::filesystem::path> resource_folder();

}  // namespace quillory::lib
