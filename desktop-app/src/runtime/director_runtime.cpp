#include "runtime/director_runtime.h"

#include <algorithm>
#include <iostream>
#include <mutex>

#include "runtime/installed_folder.h"

namespace quillory::runtime {

namespace {

struct ProofEntry {
  std::filesystem::path root;
  SharedDirectorProof proof;
};

struct ProofRegistry {
  std::mutex mutex;
  std::vector<ProofEntry> entries;
};

ProofRegistry& registry() {
  static ProofRegistry proofs;
  return proofs;
}

bool same_root(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

common::Result<NodeRuntimeProof> prove_director_node_runtime(const std::filesystem::path& install_root,
                                                             const InstalledDocuments& documents,
                                                             RuntimeLaunchCache* cache) {
  auto node = parse_node_runtime(documents.node_runtime);
  if (!node) return common::fail("pinned_windows_node_runtime_invalid", node.error().text());
  if (node->schema_version != kNodeRuntimeSchema) return common::fail("pinned_windows_node_runtime_invalid", "schema");
  auto resources = parse_installed_resources(documents.installed_resources);
  if (!resources) return common::fail("pinned_windows_resource_lock_invalid", resources.error().text());
  auto evidence = parse_staging_evidence(documents.staging_evidence);
  if (!evidence) return common::fail("pinned_windows_staging_evidence_invalid", evidence.error().text());

  NodeRuntimeProof proof;
  auto node_joined = join_pinned_relative_path(install_root.string(), node->installed_path, kNodeRuntimeLabel);
  if (!node_joined) return std::unexpected(node_joined.error());
  auto node_pinned = pin_with_optional_cache(*node_joined, node->member.bytes, node->member.sha256, kNodeRuntimeLabel,
                                             cache, node->installed_path);
  if (!node_pinned) return std::unexpected(node_pinned.error());
  proof.node_path = node_pinned->final_path;
  proof.held_files.emplace_back(std::string(kNodeRuntimeLabel), std::move(*node_pinned));

  auto codex_files = component_staged_files(*resources, *evidence, kCodexRoleId, "codex");
  if (!codex_files) return std::unexpected(codex_files.error());
  for (const WindowsStagedFile& file : *codex_files) {
    auto joined = join_pinned_relative_path(install_root.string(), file.installed_path, kCodexLabel);
    if (!joined) return std::unexpected(joined.error());
    auto pinned = pin_with_optional_cache(*joined, file.bytes, file.sha256, kCodexLabel, cache, file.installed_path);
    if (!pinned) return std::unexpected(pinned.error());
    if (std::filesystem::path(pinned->final_path).stem() == "codex") proof.codex_path = pinned->final_path;
    proof.held_files.emplace_back(file.installed_path, std::move(*pinned));
  }
  if (proof.codex_path.empty()) return common::fail("pinned_windows_codex_executable_missing");
  return proof;
}

common::Result<DirectorRuntimeProof> prove_director_runtime(const std::filesystem::path& install_root,
                                                            const std::optional<InstalledDocuments>& documents,
                                                            RuntimeLaunchCache* cache) {
  if (!documents) return common::fail("coordinator_lock_invalid", "documents_not_embedded");
  auto node = prove_director_node_runtime(install_root, *documents, cache);
  if (!node) return std::unexpected(node.error());
  auto lock = parse_coordinator_lock(documents->coordinator);
  if (!lock) return common::fail("coordinator_lock_invalid", lock.error().text());
  auto resources = parse_installed_resources(documents->installed_resources);
  if (!resources) return common::fail("pinned_windows_resource_lock_invalid", resources.error().text());
  auto evidence = parse_staging_evidence(documents->staging_evidence);
  if (!evidence) return common::fail("pinned_windows_staging_evidence_invalid", evidence.error().text());
  auto staged = component_staged_files(*resources, *evidence, kCoordinatorRoleId, kCoordinatorComponentName);
  if (!staged) return std::unexpected(staged.error());
  if (lock->schema_version != kCoordinatorSchema || staged->size() != 1 ||
      staged->front().installed_path != lock->bundle.path || staged->front().bytes != lock->bundle.bytes ||
      staged->front().sha256 != lock->bundle.sha256 || lock->entrypoint.path.empty() || lock->entrypoint.bytes == 0) {
    return common::fail("pinned_windows_director_coordinator_contract_invalid");
  }
  auto joined = join_pinned_relative_path(install_root.string(), lock->bundle.path, kCoordinatorLabel);
  if (!joined) return std::unexpected(joined.error());
  auto bundle = pin_with_optional_cache(*joined, lock->bundle.bytes, lock->bundle.sha256, kCoordinatorLabel, cache,
                                        lock->bundle.path);
  if (!bundle) return std::unexpected(bundle.error());
  DirectorRuntimeProof proof;
  proof.node_path = std::move(node->node_path);
  proof.codex_path = std::move(node->codex_path);
  proof.coordinator_path = bundle->final_path;
  proof.held_files = std::move(node->held_files);
  proof.held_files.emplace_back(std::string(kCoordinatorLabel), std::move(*bundle));
  return proof;
}

common::Result<void> executable_identity_held(const DirectorRuntimeProof& proof) {
  for (const auto& [label, held] : proof.held_files) {
    if (auto verified = verify_pinned_executable(held); !verified) {
      return common::fail("pinned_" + label + "_identity_changed", verified.error().text());
    }
  }
  return common::ok();
}

common::Result<SharedDirectorProof> proved_director_runtime(const std::filesystem::path& install_root,
                                                           const std::optional<InstalledDocuments>& documents) {
  ProofRegistry& proofs = registry();
  std::lock_guard guard(proofs.mutex);
  for (const ProofEntry& entry : proofs.entries) {
    if (!same_root(entry.root, install_root)) continue;
    auto held = executable_identity_held(*entry.proof);
    if (held) return entry.proof;
    std::cerr << ("director_runtime_proved_again_after:" + held.error().text() + "\n");
    std::erase_if(proofs.entries, [&](const ProofEntry& other) { return same_root(other.root, install_root); });
    break;
  }
  auto proof = prove_director_runtime(install_root, documents, nullptr);
  if (!proof) return std::unexpected(proof.error());
  if (auto held = executable_identity_held(*proof); !held) return std::unexpected(held.error());
  auto shared = std::make_shared<const DirectorRuntimeProof>(std::move(*proof));
  proofs.entries.push_back(ProofEntry{install_root, shared});
  return shared;
}

common::Result<SharedDirectorProof> proved_director_runtime(const std::filesystem::path& install_root) {
  return proved_director_runtime(install_root, embedded_installed_documents());
}

common::Result<SharedDirectorProof> director_runtime_proof_for_root(const std::filesystem::path& install_root,
                                                                   const std::filesystem::path& cache_folder,
                                                                   const std::optional<InstalledDocuments>& documents) {
  ProofRegistry& proofs = registry();
  std::lock_guard guard(proofs.mutex);
  for (const ProofEntry& entry : proofs.entries) {
    if (same_root(entry.root, install_root)) return entry.proof;
  }
  std::optional<RuntimeLaunchCache> cache;
  if (auto identity = current_install_identity()) {
    cache.emplace(load_runtime_launch_cache((cache_folder / kRuntimeLaunchCacheFileName).string(), *identity));
  }
  auto proof = prove_director_runtime(install_root, documents, cache ? &*cache : nullptr);
  if (!proof) return std::unexpected(proof.error());
  if (cache) (void)save_runtime_launch_cache(*cache);
  auto shared = std::make_shared<const DirectorRuntimeProof>(std::move(*proof));
  proofs.entries.push_back(ProofEntry{install_root, shared});
  return shared;
}

common::Result<SharedDirectorProof> director_runtime_proof_for_root(const std::filesystem::path& install_root,
                                                                   const std::filesystem::path& cache_folder) {
  return director_runtime_proof_for_root(install_root, cache_folder, embedded_installed_documents());
}

common::Result<std::string> process_argument_path(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
    return common::fail("pinned_windows_process_argument_path_invalid");
  }
  return std::string(path);
}

}  // namespace quillory::runtime
