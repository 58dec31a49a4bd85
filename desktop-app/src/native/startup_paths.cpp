#include "native/startup_paths.h"

#include "common/kept_value.h"

namespace quillory::native {

namespace {

using KeptPath = common::KeptValue<std::filesystem::path>;

KeptPath engine_run_resources;
KeptPath engine_run_support;
KeptPath preview_db;
KeptPath external_stage_db;
KeptPath engine_install_db;
KeptPath engine_install_resources;

}  // namespace

void set_engine_run_folders(const std::filesystem::path& install_resources, const std::filesystem::path& support_folder) {
  engine_run_resources.keep(install_resources);
  engine_run_support.keep(support_folder);
}
std::optional<std::filesystem::path> engine_run_install_resources() { return engine_run_resources.get(); }
std::optional<std::filesystem::path> engine_run_support_folder() { return engine_run_support.get(); }

std::filesystem::path set_preview_db_path(const std::filesystem::path& db_path) { return preview_db.keep(db_path); }
std::optional<std::filesystem::path> preview_db_path() { return preview_db.get(); }

void set_external_stage_db_path(const std::filesystem::path& db_path) { external_stage_db.keep(db_path); }
std::optional<std::filesystem::path> external_stage_db_path() { return external_stage_db.get(); }

void set_engine_install_paths(const std::filesystem::path& db_path, const std::filesystem::path& resource_folder) {
  engine_install_db.keep(db_path);
  engine_install_resources.keep(resource_folder);
}
std::optional<std::filesystem::path> engine_install_db_path() { return engine_install_db.get(); }
std::optional<std::filesystem::path> engine_install_resource_folder() { return engine_install_resources.get(); }

}  // namespace quillory::native
