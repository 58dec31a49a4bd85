#include "runtime/launch_cache.h"

#include <map>
#include <mutex>

#include "platform/file_facts.h"
#include "platform/file_ops.h"

namespace quillory::runtime {

std::string_view engine_runtime_status_name(EngineRuntimeStatus status) {
  switch (status) {
    case EngineRuntimeStatus::not_checked: return "not_checked";
    case EngineRuntimeStatus::ready: return "ready";
    case EngineRuntimeStatus::missing: return "missing";
    case EngineRuntimeStatus::failed: return "failed";
  }
  return "not_checked";
}

namespace {

EngineRuntimeStatus check_engine(const std::filesystem::path& engine) {
  auto parent = platform::open_absolute_directory(engine.parent_path().string());
  if (!parent) {
    return parent.error().kind() == platform::ErrorClass::not_found ? EngineRuntimeStatus::missing
                                                                   : EngineRuntimeStatus::failed;
  }
  platform::OpenOptions options;
  options.access = platform::Access::read;
  options.kind = platform::EntryKind::non_directory;
  auto held = platform::open_beneath(parent->get(), engine.filename().string(), options);
  if (!held) {
    return held.error().kind() == platform::ErrorClass::not_found ? EngineRuntimeStatus::missing
                                                                  : EngineRuntimeStatus::failed;
  }
  auto facts = platform::read_file_facts(held->get());
  if (!facts || facts->type != platform::FileType::regular || (facts->mode & 0111) == 0) {
    return EngineRuntimeStatus::failed;
  }
  return EngineRuntimeStatus::ready;
}

}  // namespace

EngineRuntimeStatus prepare_runtime_launch_cache(const std::filesystem::path& install_resources) {
  static std::mutex mutex;
  static std::map<std::string, EngineRuntimeStatus> prepared;
  std::lock_guard guard(mutex);
  const std::string key = install_resources.string();
  if (auto found = prepared.find(key); found != prepared.end()) return found->second;
  EngineRuntimeStatus status = check_engine(install_resources / kInstalledEngineRelativePath);
  prepared.emplace(key, status);
  return status;
}

}  // namespace quillory::runtime
