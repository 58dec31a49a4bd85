#include "runtime/installed_inventory.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "common/json.h"

namespace quillory::runtime {

namespace {

using nlohmann::json;

// Field readers: a missing or ill-typed member fails with a message naming it.
common::Result<const json*> member(const json& object, std::string_view key) {
  if (!object.is_object()) return common::fail("json_not_object");
  auto found = object.find(std::string(key));
  if (found == object.end()) return common::fail("json_key_missing", key);
  return &*found;
}
common::Result<std::string> text_of(const json& object, std::string_view key) {
  auto value = member(object, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string()) return common::fail("json_type_invalid", key);
  return (*value)->get<std::string>();
}
common::Result<std::uint64_t> u64_of(const json& object, std::string_view key) {
  auto value = member(object, key);
  if (!value) return std::unexpected(value.error());
  auto number = common::json_u64(**value);
  if (!number) return common::fail("json_type_invalid", key);
  return *number;
}
common::Result<const json*> object_of(const json& object, std::string_view key) {
  auto value = member(object, key);
  if (!value) return value;
  if (!(*value)->is_object()) return common::fail("json_type_invalid", key);
  return value;
}
common::Result<const json*> array_of(const json& object, std::string_view key) {
  auto value = member(object, key);
  if (!value) return value;
  if (!(*value)->is_array()) return common::fail("json_type_invalid", key);
  return value;
}
template <typename T>
common::Result<std::optional<T>> optional_of(const json& object, std::string_view key,
                                             common::Result<T> (*read)(const json&, std::string_view)) {
  if (!object.contains(std::string(key))) return std::optional<T>();
  auto value = read(object, key);
  if (!value) return std::unexpected(value.error());
  return std::optional<T>(std::move(*value));
}
common::Result<void> only_keys(const json& object, const std::vector<std::string_view>& keys) {
  if (!object.is_object()) return common::fail("json_not_object");
  for (const auto& [key, value] : object.items()) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) return common::fail("json_key_unexpected", key);
  }
  return common::ok();
}

#define TRY_ASSIGN(target, expression)                          \
  do {                                                          \
    auto try_value_ = (expression);                             \
    if (!try_value_) return std::unexpected(try_value_.error()); \
    target = std::move(*try_value_);                            \
  } while (false)
#define TRY(expression)                                         \
  do {                                                          \
    auto try_value_ = (expression);                             \
    if (!try_value_) return std::unexpected(try_value_.error()); \
  } while (false)

common::Result<json> parse(std::string_view text) {
  auto parsed = common::parse_json_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->is_object()) return common::fail("json_not_object");
  return std::move(*parsed);
}

std::string failure(std::string_view label, std::string_view suffix) {
  return "pinned_windows_" + std::string(label) + "_" + std::string(suffix);
}

common::Result<LockedFileRef> locked_file(const json& object, std::string_view path_key) {
  LockedFileRef file;
  TRY_ASSIGN(file.path, text_of(object, path_key));
  TRY_ASSIGN(file.bytes, u64_of(object, "bytes"));
  TRY_ASSIGN(file.sha256, text_of(object, "sha256"));
  return file;
}

}  // namespace

common::Result<WindowsInstalledResources> parse_installed_resources(std::string_view text) {
  json document;
  TRY_ASSIGN(document, parse(text));
  WindowsInstalledResources out;
  TRY_ASSIGN(out.schema_version, text_of(document, "schemaVersion"));
  TRY_ASSIGN(out.platform, text_of(document, "platform"));
  TRY_ASSIGN(out.architecture, text_of(document, "architecture"));
  const json* sources = nullptr;
  TRY_ASSIGN(sources, array_of(document, "sources"));
  for (const json& item : *sources) {
    WindowsInstalledSource source;
    TRY_ASSIGN(source.id, text_of(item, "id"));
    TRY_ASSIGN(source.role_id, text_of(item, "roleId"));
    TRY_ASSIGN(source.kind, text_of(item, "kind"));
    TRY_ASSIGN(source.url, text_of(item, "url"));
    TRY_ASSIGN(source.bytes, optional_of<std::uint64_t>(item, "bytes", u64_of));
    const json* digests = nullptr;
    TRY_ASSIGN(digests, object_of(item, "digests"));
    TRY_ASSIGN(source.sha256, optional_of<std::string>(*digests, "sha256", text_of));
    TRY_ASSIGN(source.sha512, optional_of<std::string>(*digests, "sha512", text_of));
    if (!source.sha256 && !source.sha512) return common::fail("json_key_missing", "digests");
    out.sources.push_back(std::move(source));
  }
  const json* components = nullptr;
  TRY_ASSIGN(components, array_of(document, "components"));
  for (const json& item : *components) {
    WindowsInstalledComponent component;
    TRY_ASSIGN(component.id, text_of(item, "id"));
    TRY_ASSIGN(component.kind, text_of(item, "kind"));
    TRY_ASSIGN(component.installed_path, text_of(item, "installedPath"));
    TRY_ASSIGN(component.file_count, u64_of(item, "fileCount"));
    TRY_ASSIGN(component.bytes, u64_of(item, "bytes"));
    TRY_ASSIGN(component.tree_sha256, text_of(item, "treeSha256"));
    out.components.push_back(std::move(component));
  }
  return out;
}

common::Result<WindowsStagingEvidence> parse_staging_evidence(std::string_view text) {
  json document;
  TRY_ASSIGN(document, parse(text));
  WindowsStagingEvidence out;
  TRY_ASSIGN(out.schema_version, text_of(document, "schemaVersion"));
  const json* target = nullptr;
  TRY_ASSIGN(target, object_of(document, "target"));
  TRY_ASSIGN(out.operating_system, text_of(*target, "operatingSystem"));
  TRY_ASSIGN(out.architecture, text_of(*target, "architecture"));
  TRY_ASSIGN(out.target_triple, text_of(*target, kTargetTripleKey));
  TRY_ASSIGN(out.file_count, u64_of(document, "fileCount"));
  TRY_ASSIGN(out.bytes, u64_of(document, "bytes"));
  const json* files = nullptr;
  TRY_ASSIGN(files, array_of(document, "files"));
  for (const json& item : *files) {
    WindowsStagedFile file;
    TRY_ASSIGN(file.source_id, text_of(item, "sourceId"));
    TRY_ASSIGN(file.role_id, text_of(item, "roleId"));
    TRY_ASSIGN(file.installed_path, text_of(item, "installedPath"));
    TRY_ASSIGN(file.bytes, u64_of(item, "bytes"));
    TRY_ASSIGN(file.sha256, text_of(item, "sha256"));
    out.files.push_back(std::move(file));
  }
  return out;
}

common::Result<std::map<std::string, WindowsResourceIdentity>> read_signed_resources(
    std::string_view signed_text, const std::vector<WindowsStagedFile>& staged_files) {
  constexpr std::string_view kCode = "pinned_windows_signed_resources_invalid";
  auto parse_document = [&]() -> common::Result<std::vector<std::pair<std::string, std::pair<WindowsResourceIdentity, WindowsResourceIdentity>>>> {
    json document;
    TRY_ASSIGN(document, parse(signed_text));
    TRY(only_keys(document, {"schemaVersion", "files"}));
    std::string schema;
    TRY_ASSIGN(schema, text_of(document, "schemaVersion"));
    if (schema != kSignedResourcesSchema) return common::fail("schema");
    const json* files = nullptr;
    TRY_ASSIGN(files, array_of(document, "files"));
    std::vector<std::pair<std::string, std::pair<WindowsResourceIdentity, WindowsResourceIdentity>>> out;
    for (const json& item : *files) {
      TRY(only_keys(item, {"installedPath", "acquired", "signed"}));
      std::string path;
      TRY_ASSIGN(path, text_of(item, "installedPath"));
      WindowsResourceIdentity identities[2];
      const char* keys[2] = {"acquired", "signed"};
      for (int k = 0; k < 2; ++k) {
        const json* identity = nullptr;
        TRY_ASSIGN(identity, object_of(item, keys[k]));
        TRY(only_keys(*identity, {"bytes", "sha256"}));
        TRY_ASSIGN(identities[k].bytes, u64_of(*identity, "bytes"));
        TRY_ASSIGN(identities[k].sha256, text_of(*identity, "sha256"));
      }
      out.emplace_back(std::move(path), std::make_pair(identities[0], identities[1]));
    }
    return out;
  };
  auto parsed = parse_document();
  if (!parsed) {
    if (parsed.error().text() == "schema") return common::fail(std::string(kCode));
    return common::fail(kCode, parsed.error().text());
  }
  std::map<std::string, WindowsResourceIdentity> out;
  for (const auto& [path, pair] : *parsed) {
    const auto& [acquired, signed_identity] = pair;
    const WindowsStagedFile* staged = nullptr;
    std::size_t matches = 0;
    for (const auto& file : staged_files) {
      if (file.installed_path == path) {
        staged = &file;
        ++matches;
      }
    }
    if (matches != 1 || staged->bytes != acquired.bytes || staged->sha256 != acquired.sha256 ||
        acquired.bytes >= signed_identity.bytes || !is_lower_hex_digest(signed_identity.sha256) ||
        signed_identity.sha256 == acquired.sha256 || out.contains(path)) {
      return common::fail(kCode, path);
    }
    out.emplace(path, signed_identity);
  }
  return out;
}

common::Result<InstalledResourcesInventory> read_installed_resources_inventory(const InstalledDocuments& documents) {
  auto resources = parse_installed_resources(documents.installed_resources);
  if (!resources) return common::fail("pinned_windows_resource_lock_invalid", resources.error().text());
  auto evidence = parse_staging_evidence(documents.staging_evidence);
  if (!evidence) return common::fail("pinned_windows_staging_evidence_invalid", evidence.error().text());
  const std::string authority = "pinned_windows_installed_resource_authority_invalid";
  std::uint64_t staged_sum = 0;
  for (const auto& file : evidence->files) {
    if (staged_sum > std::numeric_limits<std::uint64_t>::max() - file.bytes) return common::fail(authority);
    staged_sum += file.bytes;
  }
  if (resources->schema_version != kInstalledResourcesSchema || resources->platform != "windows" ||
      resources->architecture != "x86_64" || resources->sources.empty() || resources->components.empty() ||
      evidence->schema_version != kStagingEvidenceSchema || evidence->operating_system != "windows" ||
      evidence->architecture != "x86_64" || evidence->target_triple != "x86_64-pc-windows-msvc" ||
      evidence->file_count != evidence->files.size() || evidence->bytes != staged_sum) {
    return common::fail(authority);
  }
  std::map<std::string, const WindowsInstalledSource*> sources;
  for (const auto& source : resources->sources) {
    if (!sources.emplace(source.id, &source).second) {
      return common::fail("pinned_windows_installed_resource_source_invalid");
    }
  }
  std::set<std::string> component_ids;
  std::set<std::string> component_paths;
  for (const auto& component : resources->components) {
    if (component.kind != "tree" || !component_ids.insert(component.id).second ||
        !component_paths.insert(component.installed_path).second) {
      return common::fail("pinned_windows_installed_resource_component_invalid");
    }
  }
  std::set<std::string> staged_paths;
  std::set<std::string> referenced;
  for (const auto& file : evidence->files) {
    if (!sources.contains(file.source_id) || !staged_paths.insert(file.installed_path).second) {
      return common::fail("pinned_windows_installed_resource_file_invalid");
    }
    referenced.insert(file.source_id);
  }
  for (const auto& source : resources->sources) {
    if (source.kind != "godot-export-payloads" && !referenced.contains(source.id)) {
      return common::fail("pinned_windows_installed_resource_source_unreferenced");
    }
  }
  std::uint64_t counted = 0;
  for (const auto& component : resources->components) {
    std::vector<const WindowsStagedFile*> files;
    for (const auto& file : evidence->files) {
      if (file.role_id == component.id) files.push_back(&file);
    }
    std::sort(files.begin(), files.end(),
              [](const auto* a, const auto* b) { return a->installed_path < b->installed_path; });
    const std::string prefix = component.installed_path + "/";
    std::uint64_t sum = 0;
    ResourceTreeHasher hasher;
    bool valid = !files.empty();
    for (const auto* file : files) {
      if (!file->installed_path.starts_with(prefix) || sum > std::numeric_limits<std::uint64_t>::max() - file->bytes) {
        valid = false;
        break;
      }
      sum += file->bytes;
      hasher.add(std::string_view(file->installed_path).substr(prefix.size()), file->bytes, file->sha256);
    }
    if (!valid || files.size() != component.file_count || sum != component.bytes ||
        hasher.finish_hex() != component.tree_sha256) {
      return common::fail("pinned_windows_installed_resource_component_invalid");
    }
    if (counted > std::numeric_limits<std::uint64_t>::max() - files.size()) return common::fail(authority);
    counted += files.size();
  }
  bool every_role_known = std::all_of(evidence->files.begin(), evidence->files.end(),
                                      [&](const auto& file) { return component_ids.contains(file.role_id); });
  if (counted != evidence->files.size() || !every_role_known) {
    return common::fail("pinned_windows_installed_resource_inventory_invalid");
  }
  auto signed_files = read_signed_resources(documents.signed_resources, evidence->files);
  if (!signed_files) return std::unexpected(signed_files.error());
  InstalledResourcesInventory inventory;
  for (const auto& file : evidence->files) {
    auto found = signed_files->find(file.installed_path);
    if (found != signed_files->end()) {
      inventory.entries.push_back({file.installed_path, found->second.sha256, found->second.bytes});
    } else {
      inventory.entries.push_back({file.installed_path, file.sha256, file.bytes});
    }
  }
  std::sort(inventory.entries.begin(), inventory.entries.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });
  inventory.tree_sha256 = resource_tree_digest(inventory.entries);
  return inventory;
}

common::Result<std::vector<WindowsStagedFile>> verify_runtime_role_tree(const WindowsInstalledResources& resources,
                                                                        const WindowsStagingEvidence& evidence,
                                                                        std::string_view role, std::string_view label) {
  const WindowsInstalledComponent* component = nullptr;
  std::size_t found = 0;
  for (const auto& candidate : resources.components) {
    if (candidate.id == role && candidate.kind == "tree") {
      component = &candidate;
      ++found;
    }
  }
  if (found != 1) return common::fail(failure(label, "component_invalid"));
  std::vector<WindowsStagedFile> files;
  for (const auto& file : evidence.files) {
    if (file.role_id == role) files.push_back(file);
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.installed_path < b.installed_path; });
  const std::string prefix = component->installed_path + "/";
  std::uint64_t sum = 0;
  ResourceTreeHasher hasher;
  for (const auto& file : files) {
    if (!file.installed_path.starts_with(prefix)) return common::fail(failure(label, "source_binding_invalid"));
    if (sum > std::numeric_limits<std::uint64_t>::max() - file.bytes) {
      return common::fail(failure(label, "inventory_invalid"));
    }
    sum += file.bytes;
    hasher.add(std::string_view(file.installed_path).substr(prefix.size()), file.bytes, file.sha256);
  }
  if (files.size() != component->file_count || sum != component->bytes || hasher.finish_hex() != component->tree_sha256) {
    return common::fail(failure(label, "tree_mismatch"));
  }
  return files;
}

common::Result<std::vector<WindowsStagedFile>> component_staged_files(const WindowsInstalledResources& resources,
                                                                      const WindowsStagingEvidence& evidence,
                                                                      std::string_view role, std::string_view name) {
  auto files = verify_runtime_role_tree(resources, evidence, role, name);
  if (!files) return files;
  for (const auto& file : *files) {
    const auto named = std::count_if(resources.sources.begin(), resources.sources.end(),
                                     [&](const auto& source) { return source.id == file.source_id; });
    if (named != 1) return common::fail(failure(name, "source_binding_invalid"));
  }
  return files;
}

common::Result<WindowsGodotSourceAuthority> parse_role_source(std::string_view text) {
  json document;
  TRY_ASSIGN(document, parse(text));
  WindowsGodotSourceAuthority out;
  TRY_ASSIGN(out.schema_version, text_of(document, "schemaVersion"));
  const json* source = nullptr;
  TRY_ASSIGN(source, object_of(document, "source"));
  TRY_ASSIGN(out.url, text_of(*source, "url"));
  const json* archive = nullptr;
  TRY_ASSIGN(archive, object_of(*source, "archive"));
  TRY_ASSIGN(out.archive_bytes, u64_of(*archive, "bytes"));
  TRY_ASSIGN(out.archive_sha256, text_of(*archive, "sha256"));
  TRY_ASSIGN(out.archive_sha512, text_of(*archive, "sha512"));
  if (source->contains("archiveRoot")) TRY_ASSIGN(out.archive_root, text_of(*source, "archiveRoot"));
  if (source->contains("excludedPaths")) {
    const json* excluded = nullptr;
    TRY_ASSIGN(excluded, array_of(*source, "excludedPaths"));
    for (const json& pattern : *excluded) {
      if (!pattern.is_string()) return common::fail("json_type_invalid", "excludedPaths");
      out.excluded_paths.push_back(pattern.get<std::string>());
    }
  }
  const json* members = nullptr;
  TRY_ASSIGN(members, array_of(*source, "members"));
  for (const json& item : *members) {
    WindowsGodotMember entry;
    TRY_ASSIGN(entry.path, text_of(item, "path"));
    TRY_ASSIGN(entry.bytes, u64_of(item, "bytes"));
    TRY_ASSIGN(entry.sha256, text_of(item, "sha256"));
    if (item.contains("peMachine")) {
      std::uint64_t machine = 0;
      TRY_ASSIGN(machine, u64_of(item, "peMachine"));
      if (machine > 0xffff) return common::fail("json_type_invalid", "peMachine");
      entry.pe_machine = static_cast<std::uint32_t>(machine);
    }
    TRY_ASSIGN(entry.architecture, optional_of<std::string>(item, "architecture", text_of));
    out.members.push_back(std::move(entry));
  }
  const json* runtime = nullptr;
  TRY_ASSIGN(runtime, object_of(document, "runtime"));
  TRY_ASSIGN(out.installed_root, text_of(*runtime, "installedRoot"));
  TRY_ASSIGN(out.executable_member, text_of(*runtime, "executableMember"));
  TRY_ASSIGN(out.reported_version, text_of(*runtime, "reportedVersion"));
  TRY_ASSIGN(out.engine_version, text_of(*runtime, "engineVersion"));
  return out;
}

common::Result<WindowsCoordinatorInputLock> parse_coordinator_lock(std::string_view text) {
  json document;
  TRY_ASSIGN(document, parse(text));
  WindowsCoordinatorInputLock out;
  TRY_ASSIGN(out.schema_version, text_of(document, "schemaVersion"));
  const json* entrypoint = nullptr;
  TRY_ASSIGN(entrypoint, object_of(document, "entrypoint"));
  TRY_ASSIGN(out.entrypoint, locked_file(*entrypoint, "path"));
  const json* bundle = nullptr;
  TRY_ASSIGN(bundle, object_of(document, "bundle"));
  TRY_ASSIGN(out.bundle, locked_file(*bundle, "installedPath"));
  return out;
}

common::Result<WindowsNodeRuntimeAuthority> parse_node_runtime(std::string_view text) {
  json document;
  TRY_ASSIGN(document, parse(text));
  WindowsNodeRuntimeAuthority out;
  TRY_ASSIGN(out.schema_version, text_of(document, "schemaVersion"));
  const json* release = nullptr;
  TRY_ASSIGN(release, object_of(document, "release"));
  TRY_ASSIGN(out.version, text_of(*release, "version"));
  const json* archive = nullptr;
  TRY_ASSIGN(archive, object_of(document, "archive"));
  TRY_ASSIGN(out.archive_url, text_of(*archive, "url"));
  TRY_ASSIGN(out.archive_bytes, u64_of(*archive, "bytes"));
  TRY_ASSIGN(out.archive_sha256, text_of(*archive, "sha256"));
  const json* member_object = nullptr;
  TRY_ASSIGN(member_object, object_of(*archive, "member"));
  TRY_ASSIGN(out.member, locked_file(*member_object, "path"));
  const json* staging = nullptr;
  TRY_ASSIGN(staging, object_of(document, "staging"));
  TRY_ASSIGN(out.installed_path, text_of(*staging, "installedPath"));
  return out;
}

namespace {

const std::vector<std::string_view> kLockFileKeys = {"installedPath", "sourcePath", "bytes", "sha256"};
const std::vector<std::string_view> kBundleKeys = {"installedPath", "bytes",   "sha256",
                                                                 "version",       "sourceUrl", "revision",
                                                                 "spdx",          "licenseIds"};
const std::vector<std::string_view> kComponentKeys = {
    "id",         "kind",         "debugSourcePath", "installedPath",  "bytes",       "sha256",
    "debugBytes", "debugSha256",  "executable",      "version",        "architecture", "spdx",
    "sourceUrl",  "revision",     "sourceArchive",   "licenseIds",     "files",       "maxDepth",
    "treeSha256", "executableRelativePath", "executableSha256", "executables"};
const std::vector<std::string_view> kArchiveKeys = {
    "algorithm",       "digest",          "cachePath",      "installation",   "member",
    "memberBytes",     "memberSha256",    "derivation",     "memberPrefix",   "nestedAlgorithm",
    "nestedDigest",    "nestedBytes",     "extractedFiles", "extractedBytes", "extractedMaxDepth",
    "extractedTreeSha256"};
const std::vector<std::string_view> kTreeExecutableKeys = {"relativePath", "bytes", "sha256",
                                                                         "architecture"};
const std::vector<std::string_view> kLicenseKeys = {
    "id",       "debugSourcePath",   "installedPath", "spdx",  "sourceUrl",
    "revision", "upstreamRawSha256", "normalization", "bytes", "sha256"};

}  // namespace

common::Result<ResourceLock> parse_resource_lock(std::string_view text) {
  json document;
  TRY_ASSIGN(document, parse(text));
  TRY(only_keys(document, {"schemaVersion", "platform", "architecture", "treeHashAlgorithm", "trustStatus",
                           "coordinatorInputLock", "coordinatorBundle", "components", "licenses", "minimumMacOS",
                           "minimumGlibc"}));
  ResourceLock out;
  TRY_ASSIGN(out.schema_version, text_of(document, "schemaVersion"));
  TRY_ASSIGN(out.platform, text_of(document, "platform"));
  TRY_ASSIGN(out.architecture, text_of(document, "architecture"));
  TRY_ASSIGN(out.tree_hash_algorithm, text_of(document, "treeHashAlgorithm"));
  const json* trust = nullptr;
  TRY_ASSIGN(trust, object_of(document, "trustStatus"));
  TRY(only_keys(*trust, {"staticDependencyNoticeStatus", "blockers"}));
  const json* input = nullptr;
  TRY_ASSIGN(input, object_of(document, "coordinatorInputLock"));
  TRY(only_keys(*input, kLockFileKeys));
  const json* bundle = nullptr;
  TRY_ASSIGN(bundle, object_of(document, "coordinatorBundle"));
  TRY(only_keys(*bundle, kBundleKeys));
  const json* components = nullptr;
  TRY_ASSIGN(components, array_of(document, "components"));
  for (const json& item : *components) {
    TRY(only_keys(item, kComponentKeys));
    if (item.contains("sourceArchive")) TRY(only_keys(item["sourceArchive"], kArchiveKeys));
    if (item.contains("executables")) {
      if (!item["executables"].is_array()) return common::fail("json_type_invalid", "executables");
      for (const json& executable : item["executables"]) TRY(only_keys(executable, kTreeExecutableKeys));
    }
    ResourceComponentLock component;
    TRY_ASSIGN(component.id, text_of(item, "id"));
    TRY_ASSIGN(component.kind, text_of(item, "kind"));
    TRY_ASSIGN(component.installed_path, text_of(item, "installedPath"));
    TRY_ASSIGN(component.bytes, optional_of<std::uint64_t>(item, "bytes", u64_of));
    TRY_ASSIGN(component.sha256, optional_of<std::string>(item, "sha256", text_of));
    TRY_ASSIGN(component.tree_sha256, optional_of<std::string>(item, "treeSha256", text_of));
    out.components.push_back(std::move(component));
  }
  if (document.contains("licenses")) {
    const json* licenses = nullptr;
    TRY_ASSIGN(licenses, array_of(document, "licenses"));
    for (const json& item : *licenses) TRY(only_keys(item, kLicenseKeys));
  }
  return out;
}

std::vector<std::string> split_slash_path(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t next = path.find('/', at);
    parts.emplace_back(path.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  return parts;
}

namespace {

bool match_component(std::string_view pattern, std::string_view name) {
  if (pattern.find('*') == std::string_view::npos) return pattern == name;
  const std::vector<std::string> pieces = [&] {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
      const std::size_t star = pattern.find('*', at);
      out.emplace_back(pattern.substr(at, star == std::string_view::npos ? std::string_view::npos : star - at));
      if (star == std::string_view::npos) break;
      at = star + 1;
    }
    return out;
  }();
  const std::string& first = pieces.front();
  const std::string& last = pieces.back();
  if (name.size() < first.size() + last.size() || !name.starts_with(first) || !name.ends_with(last)) return false;
  std::size_t at = first.size();
  const std::size_t end = name.size() - last.size();
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    const std::size_t found = name.substr(0, end).find(pieces[i], at);
    if (found == std::string_view::npos) return false;
    at = found + pieces[i].size();
  }
  return at <= end;
}

bool match_from(const std::vector<std::string>& pattern, std::size_t p, const std::vector<std::string>& path,
                std::size_t q) {
  if (p == pattern.size()) return q == path.size();
  if (pattern[p] == "**") {
    for (std::size_t skip = q; skip <= path.size(); ++skip) {
      if (match_from(pattern, p + 1, path, skip)) return true;
    }
    return false;
  }
  return q < path.size() && match_component(pattern[p], path[q]) && match_from(pattern, p + 1, path, q + 1);
}

}  // namespace

bool match_relative_path_glob(const std::vector<std::string>& pattern, const std::vector<std::string>& path) {
  return match_from(pattern, 0, path, 0);
}

}  // namespace quillory::runtime
