#pragma once
// Paths the engine, preview and editor code keep for the life of the process, handed over once
// by the start-up (the first value of each wins).

#include <filesystem>
#include <optional>

namespace quillory::native {

// Engine child runs: the install resources folder and the support folder.
void set_engine_run_folders(const std::filesystem::path& install_resources, const std::filesystem::path& support_folder);
std::optional<std::filesystem::path> engine_run_install_resources();
std::optional<std::filesystem::path> engine_run_support_folder();

// Previews: the state database path; answers the path kept.
std::filesystem::path set_preview_db_path(const std::filesystem::path& db_path);
std::optional<std::filesystem::path> preview_db_path();

// The external stage: the state database path.
void set_external_stage_db_path(const std::filesystem::path& db_path);
std::optional<std::filesystem::path> external_stage_db_path();

// Engine installs: the state database path and the program's resource folder.
void set_engine_install_paths(const std::filesystem::path& db_path, const std::filesystem::path& resource_folder);
std::optional<std::filesystem::path> engine_install_db_path();
std::optional<std::filesystem::path> engine_install_resource_folder();

}  // namespace quillory::native
