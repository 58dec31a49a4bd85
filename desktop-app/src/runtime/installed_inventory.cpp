#include "runtime/installed_inventory.h"

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>

#include "common/record_reader.h"

namespace quillory::runtime {

namespace {

// The documents' own records. A record that adds members to a public structure carries the
// nested objects that structure flattens, or the keys a record allows without reading them.

// A key a record allows without reading its value: any JSON value, null included.
struct Unread {};

// The installed resources and the staging evidence; their records skip unknown keys.
struct SourceDigestFields {
  std::optional<std::string> sha256;
  std::optional<std::string> sha512;
};
// The digests of a source: at least one of the two.
struct SourceDigests {
  SourceDigestFields fields;
};
struct InstalledSourceRecord : WindowsInstalledSource {
  SourceDigests digests;
};
struct InstalledResourcesRecord : WindowsInstalledResources {
  std::vector<InstalledSourceRecord> source_records;  // flattened into `sources`
};
struct StagingTarget {
  std::string operating_system;
  std::string architecture;
  std::string target_triple;
};
struct StagingEvidenceRecord : WindowsStagingEvidence {
  StagingTarget target;
};

// The signed resources; every record refuses unknown keys.
struct SignedResourcesHead {
  std::string schema_version;
  Unread files;
};
struct SignedResourceEntry {
  std::string installed_path;
  WindowsResourceIdentity acquired;
  WindowsResourceIdentity signed_identity;
};
struct SignedResources {
  std::string schema_version;
  std::vector<SignedResourceEntry> files;
};

// The engine's role source, the coordinator lock and the Node runtime; unknown keys skipped.
struct RoleArchive {
  std::uint64_t bytes = 0;
  std::string sha256;
  std::string sha512;
};
// A PE header's machine field is 16 bits wide.
struct PeMachine {
  std::uint32_t value = 0;
};
struct RoleMemberRecord : WindowsGodotMember {
  std::optional<PeMachine> machine;
};
struct RoleSourceOrigin {
  std::string url;
  RoleArchive archive;
  std::string archive_root;
  std::vector<std::string> excluded_paths;
  std::vector<RoleMemberRecord> members;
};
struct RoleRuntime {
  std::string installed_root;
  std::string executable_member;
  std::string reported_version;
  std::string engine_version;
};
struct RoleSourceRecord {
  std::string schema_version;
  RoleSourceOrigin source;
  RoleRuntime runtime;
};
struct FileByPath : LockedFileRef {};
struct FileByInstalledPath : LockedFileRef {};
struct CoordinatorLockRecord {
  std::string schema_version;
  FileByPath entrypoint;
  FileByInstalledPath bundle;
};
struct NodeRelease {
  std::string version;
};
struct NodeArchive {
  std::string url;
  std::uint64_t bytes = 0;
  std::string sha256;
  FileByPath member;
};
struct NodeStaging {
  std::string installed_path;
};
struct NodeRuntimeRecord {
  std::string schema_version;
  NodeRelease release;
  NodeArchive archive;
  NodeStaging staging;
};

// The other platform's resource lock; every record refuses unknown keys, most of whose
// values this program does not read.
struct TrustStatusKeys {
  Unread unread;
};
struct LockFileKeys {
  Unread unread;
};
struct BundleKeys {
  Unread unread;
};
struct SourceArchiveKeys {
  Unread unread;
};
struct TreeExecutableKeys {
  Unread unread;
};
struct LicenseKeys {
  Unread unread;
};
struct ComponentLockRecord : ResourceComponentLock {
  Unread unread;
  SourceArchiveKeys source_archive;
  std::vector<TreeExecutableKeys> executables;
};
struct ResourceLockRecord : ResourceLock {
  Unread unread;
  TrustStatusKeys trust_status;
  LockFileKeys input_lock;
  BundleKeys bundle;
  std::vector<ComponentLockRecord> component_records;  // sliced into `components`
  std::vector<LicenseKeys> licenses;
};

}  // namespace

}  // namespace quillory::runtime

namespace quillory::common {

namespace {

// The documents give a key its type or leave it out: a null is refused.
constexpr FieldPresence kOptionalNotNull = FieldPresence::optional_not_null;
constexpr FieldPresence kDefaulted = FieldPresence::defaulted;

// Keys a record allows with any value, each read into the record's one `unread` member.
template <class R, class... Keys>
constexpr auto unread_fields(Keys... keys) {
  return std::make_tuple(field(std::string_view(keys), &R::unread, FieldPresence::defaulted_or_null)...);
}

}  // namespace

template <>
struct ValueReader<runtime::Unread> {
  static bool read(JsonPull& in, runtime::Unread&) { return in.skip_value(); }
};

template <>
struct RecordFields<runtime::SourceDigestFields> {
  using R = runtime::SourceDigestFields;
  static constexpr std::string_view name = "SourceDigests";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields =
      std::make_tuple(field("sha256", &R::sha256, kOptionalNotNull), field("sha512", &R::sha512, kOptionalNotNull));
};

template <>
struct ValueReader<runtime::SourceDigests> {
  static bool read(JsonPull& in, runtime::SourceDigests& out) {
    if (!ValueReader<runtime::SourceDigestFields>::read(in, out.fields)) return false;
    if (out.fields.sha256 || out.fields.sha512) return true;
    return in.fail(ReadFault::missing_key, "missing field `sha256` or `sha512`", "sha256");
  }
};

template <>
struct RecordFields<runtime::InstalledSourceRecord> {
  using R = runtime::InstalledSourceRecord;
  using Base = runtime::WindowsInstalledSource;
  static constexpr std::string_view name = "WindowsInstalledSource";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(
      field_of<R>("id", &Base::id), field_of<R>("roleId", &Base::role_id), field_of<R>("kind", &Base::kind),
      field_of<R>("url", &Base::url), field_of<R>("bytes", &Base::bytes, kOptionalNotNull),
      field("digests", &R::digests));
};

template <>
struct RecordFields<runtime::WindowsInstalledComponent> {
  using R = runtime::WindowsInstalledComponent;
  static constexpr std::string_view name = "WindowsInstalledComponent";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields =
      std::make_tuple(field("id", &R::id), field("kind", &R::kind), field("installedPath", &R::installed_path),
                      field("fileCount", &R::file_count), field("bytes", &R::bytes),
                      field("treeSha256", &R::tree_sha256));
};

template <>
struct RecordFields<runtime::InstalledResourcesRecord> {
  using R = runtime::InstalledResourcesRecord;
  using Base = runtime::WindowsInstalledResources;
  static constexpr std::string_view name = "WindowsInstalledResources";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(
      field_of<R>("schemaVersion", &Base::schema_version), field_of<R>("platform", &Base::platform),
      field_of<R>("architecture", &Base::architecture), field("sources", &R::source_records),
      field_of<R>("components", &Base::components));
};

template <>
struct RecordFields<runtime::StagingTarget> {
  using R = runtime::StagingTarget;
  static constexpr std::string_view name = "StagingTarget";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields =
      std::make_tuple(field("operatingSystem", &R::operating_system), field("architecture", &R::architecture),
                      field(runtime::kTargetTripleKey, &R::target_triple));
};

template <>
struct RecordFields<runtime::WindowsStagedFile> {
  using R = runtime::WindowsStagedFile;
  static constexpr std::string_view name = "WindowsStagedFile";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields =
      std::make_tuple(field("sourceId", &R::source_id), field("roleId", &R::role_id),
                      field("installedPath", &R::installed_path), field("bytes", &R::bytes),
                      field("sha256", &R::sha256));
};

template <>
struct RecordFields<runtime::StagingEvidenceRecord> {
  using R = runtime::StagingEvidenceRecord;
  using Base = runtime::WindowsStagingEvidence;
  static constexpr std::string_view name = "WindowsStagingEvidence";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(
      field_of<R>("schemaVersion", &Base::schema_version), field("target", &R::target),
      field_of<R>("fileCount", &Base::file_count), field_of<R>("bytes", &Base::bytes),
      field_of<R>("files", &Base::files));
};

template <>
struct RecordFields<runtime::SignedResourcesHead> {
  using R = runtime::SignedResourcesHead;
  static constexpr std::string_view name = "WindowsSignedResources";
  static constexpr auto fields = std::make_tuple(field("schemaVersion", &R::schema_version),
                                                 field("files", &R::files, FieldPresence::defaulted_or_null));
};

template <>
struct RecordFields<runtime::WindowsResourceIdentity> {
  using R = runtime::WindowsResourceIdentity;
  static constexpr std::string_view name = "WindowsResourceIdentity";
  static constexpr auto fields = std::make_tuple(field("bytes", &R::bytes), field("sha256", &R::sha256));
};

template <>
struct RecordFields<runtime::SignedResourceEntry> {
  using R = runtime::SignedResourceEntry;
  static constexpr std::string_view name = "WindowsSignedResource";
  static constexpr auto fields = std::make_tuple(field("installedPath", &R::installed_path),
                                                 field("acquired", &R::acquired), field("signed", &R::signed_identity));
};

template <>
struct RecordFields<runtime::SignedResources> {
  using R = runtime::SignedResources;
  static constexpr std::string_view name = "WindowsSignedResources";
  static constexpr auto fields =
      std::make_tuple(field("schemaVersion", &R::schema_version), field("files", &R::files));
};

template <>
struct RecordFields<runtime::RoleArchive> {
  using R = runtime::RoleArchive;
  static constexpr std::string_view name = "RoleArchive";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields =
      std::make_tuple(field("bytes", &R::bytes), field("sha256", &R::sha256), field("sha512", &R::sha512));
};

template <>
struct ValueReader<runtime::PeMachine> {
  static bool read(JsonPull& in, runtime::PeMachine& out) {
    std::uint64_t machine = 0;
    if (!in.read_u64(machine, "u16")) return false;
    if (machine > 0xffff) {
      return in.fail(ReadFault::invalid_value, "invalid value: integer `" + std::to_string(machine) + "`, expected u16");
    }
    out.value = static_cast<std::uint32_t>(machine);
    return true;
  }
};

template <>
struct RecordFields<runtime::RoleMemberRecord> {
  using R = runtime::RoleMemberRecord;
  using Base = runtime::WindowsGodotMember;
  static constexpr std::string_view name = "WindowsGodotMember";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields =
      std::make_tuple(field_of<R>("path", &Base::path), field_of<R>("bytes", &Base::bytes),
                      field_of<R>("sha256", &Base::sha256), field("peMachine", &R::machine, kOptionalNotNull),
                      field_of<R>("architecture", &Base::architecture, kOptionalNotNull));
};

template <>
struct RecordFields<runtime::RoleSourceOrigin> {
  using R = runtime::RoleSourceOrigin;
  static constexpr std::string_view name = "RoleSource";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields =
      std::make_tuple(field("url", &R::url), field("archive", &R::archive),
                      field("archiveRoot", &R::archive_root, kDefaulted),
                      field("excludedPaths", &R::excluded_paths, kDefaulted), field("members", &R::members));
};

template <>
struct RecordFields<runtime::RoleRuntime> {
  using R = runtime::RoleRuntime;
  static constexpr std::string_view name = "RoleRuntime";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(
      field("installedRoot", &R::installed_root), field("executableMember", &R::executable_member),
      field("reportedVersion", &R::reported_version), field("engineVersion", &R::engine_version));
};

template <>
struct RecordFields<runtime::RoleSourceRecord> {
  using R = runtime::RoleSourceRecord;
  static constexpr std::string_view name = "WindowsRoleSource";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(field("schemaVersion", &R::schema_version),
                                                 field("source", &R::source), field("runtime", &R::runtime));
};

template <>
struct RecordFields<runtime::FileByPath> {
  using R = runtime::FileByPath;
  using Base = runtime::LockedFileRef;
  static constexpr std::string_view name = "LockedFile";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(field_of<R>("path", &Base::path), field_of<R>("bytes", &Base::bytes),
                                                 field_of<R>("sha256", &Base::sha256));
};

template <>
struct RecordFields<runtime::FileByInstalledPath> {
  using R = runtime::FileByInstalledPath;
  using Base = runtime::LockedFileRef;
  static constexpr std::string_view name = "InstalledFile";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields =
      std::make_tuple(field_of<R>("installedPath", &Base::path), field_of<R>("bytes", &Base::bytes),
                      field_of<R>("sha256", &Base::sha256));
};

template <>
struct RecordFields<runtime::CoordinatorLockRecord> {
  using R = runtime::CoordinatorLockRecord;
  static constexpr std::string_view name = "WindowsCoordinatorInputLock";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(field("schemaVersion", &R::schema_version),
                                                 field("entrypoint", &R::entrypoint), field("bundle", &R::bundle));
};

template <>
struct RecordFields<runtime::NodeRelease> {
  using R = runtime::NodeRelease;
  static constexpr std::string_view name = "NodeRelease";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(field("version", &R::version));
};

template <>
struct RecordFields<runtime::NodeArchive> {
  using R = runtime::NodeArchive;
  static constexpr std::string_view name = "NodeArchive";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(field("url", &R::url), field("bytes", &R::bytes),
                                                 field("sha256", &R::sha256), field("member", &R::member));
};

template <>
struct RecordFields<runtime::NodeStaging> {
  using R = runtime::NodeStaging;
  static constexpr std::string_view name = "NodeStaging";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(field("installedPath", &R::installed_path));
};

template <>
struct RecordFields<runtime::NodeRuntimeRecord> {
  using R = runtime::NodeRuntimeRecord;
  static constexpr std::string_view name = "WindowsNodeRuntime";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields =
      std::make_tuple(field("schemaVersion", &R::schema_version), field("release", &R::release),
                      field("archive", &R::archive), field("staging", &R::staging));
};

template <>
struct RecordFields<runtime::TrustStatusKeys> {
  static constexpr std::string_view name = "TrustStatus";
  static constexpr auto fields = unread_fields<runtime::TrustStatusKeys>("staticDependencyNoticeStatus", "blockers");
};

template <>
struct RecordFields<runtime::LockFileKeys> {
  static constexpr std::string_view name = "CoordinatorInputLock";
  static constexpr auto fields =
      unread_fields<runtime::LockFileKeys>("installedPath", "sourcePath", "bytes", "sha256");
};

template <>
struct RecordFields<runtime::BundleKeys> {
  static constexpr std::string_view name = "CoordinatorBundle";
  static constexpr auto fields = unread_fields<runtime::BundleKeys>(
      "installedPath", "bytes", "sha256", "version", "sourceUrl", "revision", "spdx", "licenseIds");
};

template <>
struct RecordFields<runtime::SourceArchiveKeys> {
  static constexpr std::string_view name = "SourceArchive";
  static constexpr auto fields = unread_fields<runtime::SourceArchiveKeys>(
      "algorithm", "digest", "cachePath", "installation", "member", "memberBytes", "memberSha256", "derivation",
      "memberPrefix", "nestedAlgorithm", "nestedDigest", "nestedBytes", "extractedFiles", "extractedBytes",
      "extractedMaxDepth", "extractedTreeSha256");
};

template <>
struct RecordFields<runtime::TreeExecutableKeys> {
  static constexpr std::string_view name = "TreeExecutable";
  static constexpr auto fields =
      unread_fields<runtime::TreeExecutableKeys>("relativePath", "bytes", "sha256", "architecture");
};

template <>
struct RecordFields<runtime::LicenseKeys> {
  static constexpr std::string_view name = "License";
  static constexpr auto fields = unread_fields<runtime::LicenseKeys>(
      "id", "debugSourcePath", "installedPath", "spdx", "sourceUrl", "revision", "upstreamRawSha256",
      "normalization", "bytes", "sha256");
};

template <>
struct RecordFields<runtime::ComponentLockRecord> {
  using R = runtime::ComponentLockRecord;
  using Base = runtime::ResourceComponentLock;
  static constexpr std::string_view name = "ResourceComponentLock";
  static constexpr auto fields = std::tuple_cat(
      std::make_tuple(field_of<R>("id", &Base::id), field_of<R>("kind", &Base::kind),
                      field_of<R>("installedPath", &Base::installed_path),
                      field_of<R>("bytes", &Base::bytes, kOptionalNotNull), field_of<R>("sha256", &Base::sha256, kOptionalNotNull),
                      field_of<R>("treeSha256", &Base::tree_sha256, kOptionalNotNull),
                      field("sourceArchive", &R::source_archive, kDefaulted),
                      field("executables", &R::executables, kDefaulted)),
      unread_fields<R>("debugSourcePath", "debugBytes", "debugSha256", "executable", "version", "architecture",
                       "spdx", "sourceUrl", "revision", "licenseIds", "files", "maxDepth",
                       "executableRelativePath", "executableSha256"));
};

template <>
struct RecordFields<runtime::ResourceLockRecord> {
  using R = runtime::ResourceLockRecord;
  using Base = runtime::ResourceLock;
  static constexpr std::string_view name = "ResourceLock";
  static constexpr auto fields = std::tuple_cat(
      std::make_tuple(field_of<R>("schemaVersion", &Base::schema_version), field_of<R>("platform", &Base::platform),
                      field_of<R>("architecture", &Base::architecture),
                      field_of<R>("treeHashAlgorithm", &Base::tree_hash_algorithm),
                      field("trustStatus", &R::trust_status), field("coordinatorInputLock", &R::input_lock),
                      field("coordinatorBundle", &R::bundle), field("components", &R::component_records),
                      field("licenses", &R::licenses, kDefaulted)),
      unread_fields<R>("minimumMacOS", "minimumGlibc"));
};

}  // namespace quillory::common

namespace quillory::runtime {

namespace {

// The reader's message is the detail callers put after their code.
template <class R>
common::Result<R> read_document(std::string_view text) {
  auto read = common::read_record_text<R>(text);
  if (!read) return std::unexpected(read.error().text());
  return std::move(*read);
}

std::string failure(std::string_view label, std::string_view suffix) {
  return "pinned_windows_" + std::string(label) + "_" + std::string(suffix);
}

}  // namespace

common::Result<WindowsInstalledResources> parse_installed_resources(std::string_view text) {
  auto read = read_document<InstalledResourcesRecord>(text);
  if (!read) return std::unexpected(read.error());
  WindowsInstalledResources out = static_cast<WindowsInstalledResources&&>(*read);
  for (auto& record : read->source_records) {
    WindowsInstalledSource source = static_cast<WindowsInstalledSource&&>(record);
    source.sha256 = std::move(record.digests.fields.sha256);
    source.sha512 = std::move(record.digests.fields.sha512);
    out.sources.push_back(std::move(source));
  }
  return out;
}

common::Result<WindowsStagingEvidence> parse_staging_evidence(std::string_view text) {
  auto read = read_document<StagingEvidenceRecord>(text);
  if (!read) return std::unexpected(read.error());
  WindowsStagingEvidence out = static_cast<WindowsStagingEvidence&&>(*read);
  out.operating_system = std::move(read->target.operating_system);
  out.architecture = std::move(read->target.architecture);
  out.target_triple = std::move(read->target.target_triple);
  return out;
}

common::Result<std::map<std::string, WindowsResourceIdentity>> read_signed_resources(
    std::string_view signed_text, const std::vector<WindowsStagedFile>& staged_files) {
  constexpr std::string_view kCode = "pinned_windows_signed_resources_invalid";
  // The schema decides before the entries are read: a document of another schema is refused
  // without detail, whatever its entries hold.
  auto head = read_document<SignedResourcesHead>(signed_text);
  if (!head) return common::fail(kCode, head.error().text());
  if (head->schema_version != kSignedResourcesSchema) return common::fail(std::string(kCode));
  auto document = read_document<SignedResources>(signed_text);
  if (!document) return common::fail(kCode, document.error().text());
  std::map<std::string, WindowsResourceIdentity> out;
  for (const auto& [path, acquired, signed_identity] : document->files) {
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
  auto read = read_document<RoleSourceRecord>(text);
  if (!read) return std::unexpected(read.error());
  RoleSourceOrigin& source = read->source;
  WindowsGodotSourceAuthority out;
  out.schema_version = std::move(read->schema_version);
  out.url = std::move(source.url);
  out.archive_bytes = source.archive.bytes;
  out.archive_sha256 = std::move(source.archive.sha256);
  out.archive_sha512 = std::move(source.archive.sha512);
  out.archive_root = std::move(source.archive_root);
  out.excluded_paths = std::move(source.excluded_paths);
  for (auto& record : source.members) {
    WindowsGodotMember member = static_cast<WindowsGodotMember&&>(record);
    if (record.machine) member.pe_machine = record.machine->value;
    out.members.push_back(std::move(member));
  }
  out.installed_root = std::move(read->runtime.installed_root);
  out.executable_member = std::move(read->runtime.executable_member);
  out.reported_version = std::move(read->runtime.reported_version);
  out.engine_version = std::move(read->runtime.engine_version);
  return out;
}

common::Result<WindowsCoordinatorInputLock> parse_coordinator_lock(std::string_view text) {
  auto read = read_document<CoordinatorLockRecord>(text);
  if (!read) return std::unexpected(read.error());
  return WindowsCoordinatorInputLock{std::move(read->schema_version), static_cast<LockedFileRef&&>(read->entrypoint),
                                     static_cast<LockedFileRef&&>(read->bundle)};
}

common::Result<WindowsNodeRuntimeAuthority> parse_node_runtime(std::string_view text) {
  auto read = read_document<NodeRuntimeRecord>(text);
  if (!read) return std::unexpected(read.error());
  return WindowsNodeRuntimeAuthority{std::move(read->schema_version),
                                     std::move(read->release.version),
                                     std::move(read->archive.url),
                                     read->archive.bytes,
                                     std::move(read->archive.sha256),
                                     static_cast<LockedFileRef&&>(read->archive.member),
                                     std::move(read->staging.installed_path)};
}

common::Result<ResourceLock> parse_resource_lock(std::string_view text) {
  auto read = read_document<ResourceLockRecord>(text);
  if (!read) return std::unexpected(read.error());
  ResourceLock out = static_cast<ResourceLock&&>(*read);
  for (auto& record : read->component_records) {
    out.components.push_back(static_cast<ResourceComponentLock&&>(record));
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
