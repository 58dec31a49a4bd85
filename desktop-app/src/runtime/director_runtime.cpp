#include "runtime/director_runtime.h"

#include <iostream>
#include <mutex>

#include "platform/file_ops.h"

namespace quillory::runtime {

namespace {

struct ProofEntry {
  std::filesystem::path root;
  std::shared_ptr<const DirectorRuntimeProof> proof;
};

std::mutex& registry_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<ProofEntry>& registry() {
  static std::vector<ProofEntry> entries;
  return entries;
}

bool same_root(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

common::Result<HeldFile> hold_file(const std::filesystem::path& path, std::string label, bool executable) {
  auto parent = platform::open_absolute_directory(path.parent_path().string());
  if (!parent) return common::fail("pinned_" + label + "_open_failed", parent.error().text());
  platform::OpenOptions options;
  options.access = platform::Access::read;
  options.kind = platform::EntryKind::non_directory;
  auto handle = platform::open_beneath(parent->get(), path.filename().string(), options);
  if (!handle) return common::fail("pinned_" + label + "_open_failed", handle.error().text());
  auto facts = platform::read_file_facts(handle->get());
  if (!facts) return common::fail("pinned_" + label + "_open_failed", facts.error().text());
  if (facts->type != platform::FileType::regular || facts->link_count == 0 || facts->size == 0) {
    return common::fail("pinned_" + label + "_not_a_file");
  }
  if (executable && (facts->mode & 0111) == 0) return common::fail("pinned_" + label + "_not_executable");
  return HeldFile{std::move(label), path.string(), std::move(*handle), *facts};
}

common::Result<std::shared_ptr<const DirectorRuntimeProof>> prove_director_runtime(
    const std::filesystem::path& install_root) {
  auto node = hold_file(install_root / kDirectorNodeRelativePath, "director_node", true);
  if (!node) return std::unexpected(node.error());
  auto coordinator =
      hold_file(install_root / kCoordinatorEntryRelativePath, "windows_director_coordinator", false);
  if (!coordinator) return std::unexpected(coordinator.error());
  auto proof = std::make_shared<DirectorRuntimeProof>();
  proof->node_path = node->path;
  proof->coordinator_path = coordinator->path;
  proof->held_files.push_back(std::move(*node));
  proof->held_files.push_back(std::move(*coordinator));
  return std::shared_ptr<const DirectorRuntimeProof>(std::move(proof));
}

bool same_identity(const platform::FileFacts& a, const platform::FileFacts& b) {
  return a.volume_id == b.volume_id && a.inode == b.inode && a.size == b.size && a.modified_ns == b.modified_ns;
}

}  // namespace

common::Result<void> executable_identity_held(const DirectorRuntimeProof& proof) {
  for (const HeldFile& held : proof.held_files) {
    const std::string code = "pinned_" + held.label + "_identity_changed";
    auto now = platform::read_file_facts(held.handle.get());
    if (!now) return common::fail(code, now.error().text());
    if (!same_identity(now.value(), held.facts)) return common::fail(code, "held");
    const std::filesystem::path path(held.path);
    auto parent = platform::open_absolute_directory(path.parent_path().string());
    if (!parent) return common::fail(code, parent.error().text());
    auto named = platform::read_file_facts_beneath(parent->get(), path.filename().string());
    if (!named) return common::fail(code, named.error().text());
    if (!same_identity(*named, held.facts)) return common::fail(code, "path");
  }
  return common::ok();
}

common::Result<std::shared_ptr<const DirectorRuntimeProof>> proved_director_runtime(
    const std::filesystem::path& install_root) {
  std::lock_guard guard(registry_mutex());
  auto& entries = registry();
  for (const ProofEntry& entry : entries) {
    if (!same_root(entry.root, install_root)) continue;
    auto held = executable_identity_held(*entry.proof);
    if (held) return entry.proof;
    std::cerr << ("director_runtime_proved_again_after:" + held.error().text() + "\n");
    std::erase_if(entries, [&](const ProofEntry& other) { return same_root(other.root, install_root); });
    break;
  }
  auto proof = prove_director_runtime(install_root);
  if (!proof) return std::unexpected(proof.error());
  if (auto held = executable_identity_held(**proof); !held) return std::unexpected(held.error());
  entries.push_back(ProofEntry{install_root, *proof});
  return *proof;
}

common::Result<std::string> process_argument_path(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
    return common::fail("pinned_windows_process_argument_path_invalid");
  }
  return std::string(path);
}

}  // namespace quillory::runtime
