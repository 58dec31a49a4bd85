#pragma once
// The documents that describe the installed tree of a release, and the single runtime pieces
// pinned from it. The release build writes them and the program carries them as text; readers
// here take that text from the caller, so the same code reads the shipped documents and the
// stand-ins of a test. Readers ignore keys they do not know, except in the signed-resources
// document and the other platform's resource lock, whose records refuse them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "runtime/installed_tree.h"

namespace quillory::runtime {

inline constexpr std::string_view kInstalledResourcesSchema = "quillory.duzi672.windowsInstalledResources.v1";
inline constexpr std::string_view kStagingEvidenceSchema = "quillory.duzi672.windowsStagingEvidence.v1";
inline constexpr std::string_view kSignedResourcesSchema = "quillory.duzi672.windowsSignedResources.v1";
inline constexpr std::string_view kRoleSourceSchema = "quillory.duzi672.windowsRoleSource.v1";
inline constexpr std::string_view kCoordinatorSchema = "quillory.duzi672.windowsCoordinator.v1";
inline constexpr std::string_view kNodeRuntimeSchema = "quillory.duzi672.windowsNodeRuntime.v1";
inline constexpr std::string_view kResourceLockSchema = "quillory.davu662.installedResources.v1";
// The staging target's key naming the build target triple.
inline constexpr std::string_view kTargetTripleKey = "targetTriple";

// The three documents of the installed tree, as text, and the documents of the runtime pieces
// pinned from it (empty when a reader does not need them).
struct InstalledDocuments {
  std::string installed_resources;
  std::string staging_evidence;
  std::string signed_resources;
  std::string role_source;   // the engine's role source
  std::string coordinator;   // the director coordinator's lock
  std::string node_runtime;  // the Node runtime's authority
};

struct WindowsInstalledSource {
  std::string id;
  std::string role_id;
  std::string kind;
  std::string url;
  std::optional<std::uint64_t> bytes;
  std::optional<std::string> sha256;
  std::optional<std::string> sha512;
};

struct WindowsInstalledComponent {
  std::string id;
  std::string kind;
  std::string installed_path;
  std::uint64_t file_count = 0;
  std::uint64_t bytes = 0;
  std::string tree_sha256;
};

struct WindowsInstalledResources {
  std::string schema_version;
  std::string platform;
  std::string architecture;
  std::vector<WindowsInstalledSource> sources;
  std::vector<WindowsInstalledComponent> components;
};

struct WindowsStagedFile {
  std::string source_id;
  std::string role_id;
  std::string installed_path;
  std::uint64_t bytes = 0;
  std::string sha256;
};

struct WindowsStagingEvidence {
  std::string schema_version;
  std::string operating_system;
  std::string architecture;
  std::string target_triple;
  std::uint64_t file_count = 0;
  std::uint64_t bytes = 0;
  std::vector<WindowsStagedFile> files;
};

struct WindowsResourceIdentity {
  std::uint64_t bytes = 0;
  std::string sha256;
};

struct InstalledResourcesInventory {
  std::vector<TreeInventoryEntry> entries;  // sorted by path
  std::string tree_sha256;
};

// Parses; the error is the parser's message (callers add their code).
[[nodiscard]] common::Result<WindowsInstalledResources> parse_installed_resources(std::string_view text);
[[nodiscard]] common::Result<WindowsStagingEvidence> parse_staging_evidence(std::string_view text);

// Reads and cross-checks the three documents into the inventory the tree check proves.
// Errors: "pinned_windows_resource_lock_invalid:", "pinned_windows_staging_evidence_invalid:",
// "pinned_windows_installed_resource_authority_invalid", "..._source_invalid",
// "..._component_invalid", "..._file_invalid", "..._source_unreferenced",
// "..._inventory_invalid", and the signed-resources codes.
[[nodiscard]] common::Result<InstalledResourcesInventory> read_installed_resources_inventory(
    const InstalledDocuments& documents);

// installedPath -> the file as installed after signing. "pinned_windows_signed_resources_invalid"
// (with the parser's message or the entry's path as detail).
[[nodiscard]] common::Result<std::map<std::string, WindowsResourceIdentity>> read_signed_resources(
    std::string_view signed_text, const std::vector<WindowsStagedFile>& staged_files);

// The staged files of the one "tree" component with id `role`, below its folder, matching its
// count, size and digest; sorted by path. "pinned_windows_<label>_component_invalid",
// "..._source_binding_invalid", "..._tree_mismatch", "..._inventory_invalid".
[[nodiscard]] common::Result<std::vector<WindowsStagedFile>> verify_runtime_role_tree(
    const WindowsInstalledResources& resources, const WindowsStagingEvidence& evidence, std::string_view role,
    std::string_view label);

// As verify_runtime_role_tree, and every file names exactly one known source
// ("pinned_windows_<name>_source_binding_invalid").
[[nodiscard]] common::Result<std::vector<WindowsStagedFile>> component_staged_files(
    const WindowsInstalledResources& resources, const WindowsStagingEvidence& evidence, std::string_view role,
    std::string_view name);

// The engine role source, the coordinator lock, the Node runtime and the other platform's
// resource lock: the fields their readers use.
struct WindowsGodotMember {
  std::string path;
  std::uint64_t bytes = 0;
  std::string sha256;
  std::optional<std::uint32_t> pe_machine;
  std::optional<std::string> architecture;
};
struct WindowsGodotSourceAuthority {
  std::string schema_version;
  std::string url;
  std::uint64_t archive_bytes = 0;
  std::string archive_sha256;
  std::string archive_sha512;
  std::string archive_root;
  std::vector<std::string> excluded_paths;
  std::vector<WindowsGodotMember> members;
  std::string installed_root;
  std::string executable_member;
  std::string reported_version;
  std::string engine_version;
};
struct LockedFileRef {
  std::string path;
  std::uint64_t bytes = 0;
  std::string sha256;
};
struct WindowsCoordinatorInputLock {
  std::string schema_version;
  LockedFileRef entrypoint;
  LockedFileRef bundle;  // path is the bundle's installedPath
};
struct WindowsNodeRuntimeAuthority {
  std::string schema_version;
  std::string version;
  std::string archive_url;
  std::uint64_t archive_bytes = 0;
  std::string archive_sha256;
  LockedFileRef member;
  std::string installed_path;
};
struct ResourceComponentLock {
  std::string id;
  std::string kind;
  std::string installed_path;
  std::optional<std::uint64_t> bytes;
  std::optional<std::string> sha256;
  std::optional<std::string> tree_sha256;
};
struct ResourceLock {
  std::string schema_version;
  std::string platform;
  std::string architecture;
  std::string tree_hash_algorithm;
  std::vector<ResourceComponentLock> components;
};

[[nodiscard]] common::Result<WindowsGodotSourceAuthority> parse_role_source(std::string_view text);
[[nodiscard]] common::Result<WindowsCoordinatorInputLock> parse_coordinator_lock(std::string_view text);
[[nodiscard]] common::Result<WindowsNodeRuntimeAuthority> parse_node_runtime(std::string_view text);
// Every record refuses keys it does not name.
[[nodiscard]] common::Result<ResourceLock> parse_resource_lock(std::string_view text);

// The excluded-path pattern rule over "/"-split components: "**" matches any number of
// components, "*" any run of characters within one.
[[nodiscard]] bool match_relative_path_glob(const std::vector<std::string>& pattern,
                                            const std::vector<std::string>& path);
[[nodiscard]] std::vector<std::string> split_slash_path(std::string_view path);

}  // namespace quillory::runtime
