#include "runtime/engine_pin.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "platform/process_info.h"
#include "runtime/installed_folder.h"

namespace quillory::runtime {

namespace {

constexpr std::string_view kMemberRole = "windows_godot_executable_member";
constexpr std::string_view kPinRole = "windows_godot_executable";

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

struct PinnedEngines {
  std::mutex mutex;
  std::vector<std::pair<std::filesystem::path, SharedEngine>> entries;
};

PinnedEngines& pinned_engines() {
  static PinnedEngines engines;
  return engines;
}

struct Lease {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  SharedEngine engine;
};

struct Leases {
  std::mutex mutex;
  std::vector<Lease> entries;
};

Leases& leases() {
  static Leases list;
  return list;
}

std::string cache_file_in(const std::filesystem::path& folder) {
  return (folder / kRuntimeLaunchCacheFileName).string();
}

}  // namespace

common::Result<PinnedEngineExecutable> pin_installed_godot(const std::filesystem::path& install_root,
                                                          const std::optional<InstalledDocuments>& documents,
                                                          RuntimeLaunchCache* cache) {
  if (!documents) return common::fail("pinned_windows_godot_source_invalid", "documents_not_embedded");
  auto role = parse_role_source(documents->role_source);
  if (!role) return common::fail("pinned_windows_godot_source_invalid", role.error().text());
  auto resources = parse_installed_resources(documents->installed_resources);
  if (!resources) return common::fail("pinned_windows_resource_lock_invalid", resources.error().text());
  auto evidence = parse_staging_evidence(documents->staging_evidence);
  if (!evidence) return common::fail("pinned_windows_staging_evidence_invalid", evidence.error().text());

  if (role->schema_version != kRoleSourceSchema || resources->schema_version != kInstalledResourcesSchema ||
      evidence->schema_version != kStagingEvidenceSchema || resources->platform != "windows" ||
      role->reported_version != kReportedEngineVersion || role->engine_version != kEngineVersion) {
    return common::fail("pinned_windows_godot_contract_identity_mismatch");
  }

  std::vector<const WindowsInstalledComponent*> components;
  for (const auto& component : resources->components) {
    if (component.id == kEngineRoleId) components.push_back(&component);
  }
  std::vector<const WindowsInstalledSource*> sources;
  for (const auto& source : resources->sources) {
    if (source.role_id == kEngineRoleId && source.url == role->url) sources.push_back(&source);
  }
  if (components.size() != 1 || sources.size() != 1) return common::fail("pinned_windows_godot_contract_ambiguous");
  const WindowsInstalledComponent& component = *components.front();
  const WindowsInstalledSource& source = *sources.front();
  if (component.kind != "tree" || component.installed_path != role->installed_root || !source.bytes ||
      *source.bytes != role->archive_bytes || !source.sha256 || *source.sha256 != role->archive_sha256) {
    return common::fail("pinned_windows_godot_contract_binding_mismatch");
  }

  std::vector<const WindowsGodotMember*> members;
  for (const auto& member : role->members) {
    if (member.path == role->executable_member) members.push_back(&member);
  }
  if (members.size() != 1) return common::fail("pinned_windows_godot_executable_member_ambiguous");
  const WindowsGodotMember& member = *members.front();
  if (!member.architecture || *member.architecture != resources->architecture || !member.pe_machine) {
    return common::fail("pinned_windows_godot_executable_architecture_mismatch");
  }

  auto joined = join_pinned_relative_path(install_root.string(), component.installed_path + "/" + role->executable_member,
                                          kMemberRole);
  if (!joined) return std::unexpected(joined.error());
  const std::filesystem::path relative = std::filesystem::path(*joined).lexically_relative(install_root);
  std::string installed_path = relative.generic_string();
  if (relative.empty() || installed_path.starts_with("..")) {
    return common::fail("pinned_windows_godot_executable_path_invalid");
  }
  std::replace(installed_path.begin(), installed_path.end(), '\\', '/');

  std::vector<const WindowsStagedFile*> staged;
  for (const auto& file : evidence->files) {
    if (file.installed_path == installed_path) staged.push_back(&file);
  }
  if (staged.size() != 1 || staged.front()->source_id != source.id || staged.front()->role_id != kEngineRoleId ||
      staged.front()->bytes != member.bytes || staged.front()->sha256 != member.sha256) {
    return common::fail("pinned_windows_godot_staging_binding_mismatch");
  }
  auto signed_files = read_signed_resources(documents->signed_resources, evidence->files);
  if (!signed_files) return std::unexpected(signed_files.error());
  std::uint64_t expected_size = staged.front()->bytes;
  std::string expected_sha256 = staged.front()->sha256;
  if (auto found = signed_files->find(installed_path); found != signed_files->end()) {
    expected_size = found->second.bytes;
    expected_sha256 = found->second.sha256;
  }

  auto pinned = pin_with_optional_cache(*joined, expected_size, expected_sha256, kPinRole, cache,
                                        kEngineLaunchCacheKey);
  if (!pinned) return std::unexpected(pinned.error());
  auto machine = read_pinned_executable_pe_header(*pinned);
  if (!machine) return std::unexpected(machine.error());
  if (pinned->identity.size != expected_size || *machine != *member.pe_machine) {
    return common::fail("pinned_windows_godot_executable_identity_mismatch");
  }
  std::string final_path = pinned->final_path;
  return PinnedEngineExecutable{std::move(final_path), std::move(*pinned)};
}

common::Result<SharedEngine> pin_engine_executable(const std::filesystem::path& install_root,
                                                   const std::optional<InstalledDocuments>& documents) {
  PinnedEngines& engines = pinned_engines();
  std::lock_guard guard(engines.mutex);
  SharedEngine engine;
  for (const auto& [root, held] : engines.entries) {
    if (same_path(root, install_root)) {
      engine = held;
      break;
    }
  }
  if (!engine) {
    auto pinned = pin_installed_godot(install_root, documents, nullptr);
    if (!pinned) return std::unexpected(pinned.error());
    engine = std::make_shared<const PinnedEngineExecutable>(std::move(*pinned));
    engines.entries.emplace_back(install_root, engine);
  }
  if (auto verified = verify_pinned_executable(engine->pinned); !verified) return std::unexpected(verified.error());
  return engine;
}

common::Result<SharedEngine> pin_engine_executable(const std::filesystem::path& install_root) {
  return pin_engine_executable(install_root, embedded_installed_documents());
}

common::Result<void> prepare_runtime_launch_cache(const std::filesystem::path& install_root,
                                                  const std::filesystem::path& cache_folder,
                                                  const std::optional<InstalledDocuments>& documents) {
  PinnedEngines& engines = pinned_engines();
  std::lock_guard guard(engines.mutex);
  for (const auto& entry : engines.entries) {
    if (same_path(entry.first, install_root)) return common::ok();
  }
  std::optional<RuntimeLaunchCache> cache;
  if (auto identity = current_install_identity()) cache.emplace(load_runtime_launch_cache(cache_file_in(cache_folder), *identity));
  auto pinned = pin_installed_godot(install_root, documents, cache ? &*cache : nullptr);
  if (!pinned) return std::unexpected(pinned.error());
  if (cache) (void)save_runtime_launch_cache(*cache);
  engines.entries.emplace_back(install_root, std::make_shared<const PinnedEngineExecutable>(std::move(*pinned)));
  return common::ok();
}

common::Result<void> prepare_runtime_launch_cache(const std::filesystem::path& install_root,
                                                  const std::filesystem::path& cache_folder) {
  return prepare_runtime_launch_cache(install_root, cache_folder, embedded_installed_documents());
}

common::Result<SharedEngine> lease_engine_executable(const std::filesystem::path& path) {
  constexpr std::string_view kUnreadable = "developer_godot_unreadable";
  // A chosen engine is often reached through a link; the pin refuses links, so the final path
  // is what every later step uses, the lease key included.
  auto resolved = platform::canonicalize_path(path.string());
  if (!resolved) return common::fail(kUnreadable, resolved.error().text());
  const std::filesystem::path final_path(*resolved);
  auto parent = platform::open_absolute_directory(final_path.parent_path().string());
  if (!parent) return common::fail(kUnreadable, parent.error().text());
  auto facts = platform::read_file_facts_beneath(parent->get(), final_path.filename().string());
  if (!facts) return common::fail(kUnreadable, facts.error().text());

  Leases& list = leases();
  std::lock_guard guard(list.mutex);
  SharedEngine engine;
  for (const Lease& lease : list.entries) {
    if (same_path(lease.path, final_path) && lease.size == facts->size && lease.modified_ns == facts->modified_ns) {
      engine = lease.engine;
      break;
    }
  }
  if (!engine) {
    platform::OpenOptions options;
    options.access = platform::Access::read;
    options.kind = platform::EntryKind::plain_file;
    auto handle = platform::open_beneath(parent->get(), final_path.filename().string(), options);
    if (!handle) return common::fail(kUnreadable, handle.error().text());
    auto digest = sha256_held_file_hex(handle->get());
    if (!digest) return common::fail(kUnreadable, digest.error().text());
    handle->reset();
    auto pinned = pin_executable_with_digest(final_path.string(), facts->size, *digest, "developer_godot");
    if (!pinned) return std::unexpected(pinned.error());
    auto machine = read_pinned_executable_pe_header(*pinned);
    if (!machine) return std::unexpected(machine.error());
    if (*machine != kMachineX8664 && *machine != kMachineArm64) {
      return common::fail("developer_godot_pe_machine_unsupported");
    }
    std::string held_path = pinned->final_path;
    engine = std::make_shared<const PinnedEngineExecutable>(PinnedEngineExecutable{std::move(held_path), std::move(*pinned)});
    std::erase_if(list.entries, [&](const Lease& lease) { return same_path(lease.path, final_path); });
    list.entries.push_back(Lease{final_path, facts->size, facts->modified_ns, engine});
  }
  if (auto verified = verify_pinned_executable(engine->pinned); !verified) return std::unexpected(verified.error());
  return engine;
}

std::size_t engine_lease_count(const std::filesystem::path& path) {
  Leases& list = leases();
  std::lock_guard guard(list.mutex);
  return static_cast<std::size_t>(
      std::count_if(list.entries.begin(), list.entries.end(), [&](const Lease& lease) { return same_path(lease.path, path); }));
}

}  // namespace quillory::runtime
