#include "runtime/installed_folder.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <set>

#include "platform/directory_listing.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "platform/path_lookup.h"
#include "platform/thread_priority.h"
#include "runtime/installed_tree.h"

namespace quillory::runtime {

namespace {

platform::OpenOptions folder_open() {
  platform::OpenOptions options;
  options.access = platform::Access::path_only;
  options.kind = platform::EntryKind::directory;
  return options;
}

common::Result<void> list_below(int folder, const std::string& prefix, std::vector<std::string>& out, int depth) {
  if (depth > 256) return common::fail("installed_resource_walk_failed", "too_deep");
  auto listed = platform::list_directory(folder);
  if (!listed) return common::fail("installed_resource_walk_failed", listed.error().text());
  std::sort(listed->begin(), listed->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& item : *listed) {
    auto facts = platform::read_file_facts_beneath(folder, item.name);
    if (!facts) return common::fail("installed_resource_walk_failed", facts.error().text());
    const std::string relative = prefix.empty() ? item.name : prefix + "/" + item.name;
    if (facts->type == platform::FileType::symlink) continue;  // never followed
    if (facts->type == platform::FileType::directory) {
      auto child = platform::open_beneath(folder, item.name, folder_open());
      if (!child) return common::fail("installed_resource_walk_failed", child.error().text());
      if (auto walked = list_below(child->get(), relative, out, depth + 1); !walked) return walked;
    } else {
      out.push_back(relative);
    }
  }
  return common::ok();
}

// The folder holding `relative`'s last name, opened name by name beneath the root.
common::Result<platform::UniqueFd> open_parent_beneath(int root, std::string_view relative) {
  auto current = platform::duplicate_fd(root);
  if (!current) return common::fail(current.error().text());
  platform::UniqueFd folder = std::move(*current);
  std::size_t at = 0;
  for (;;) {
    const std::size_t slash = relative.find('/', at);
    if (slash == std::string_view::npos) break;
    auto next = platform::open_beneath(folder.get(), relative.substr(at, slash - at), folder_open());
    if (!next) return common::fail(next.error().text());
    folder = std::move(*next);
    at = slash + 1;
  }
  return folder;
}

std::string leaf_of(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  return std::string(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
}

std::string parent_of(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(relative.substr(0, slash));
}

struct RetiredFolder {
  std::string parent_path;  // the folder the retired-files folder lies in
  std::string name;
};

std::optional<RetiredFolder> retired_folder_of(std::string_view root) {
  const std::filesystem::path path(root);
  const std::filesystem::path install = path.parent_path();
  if (install.empty() || install == path || install == install.root_path()) return std::nullopt;
  const std::filesystem::path above = install.parent_path();
  if (above.empty() || above == install) return std::nullopt;
  return RetiredFolder{above.string(), install.filename().string() + "-retired-files"};
}

void sweep_retired(const RetiredFolder& retired) {
  auto above = platform::open_absolute_directory(retired.parent_path);
  if (!above) return;
  auto folder = platform::open_beneath(above->get(), retired.name, folder_open());
  if (!folder) return;
  auto listed = platform::list_directory(folder->get());
  if (!listed) return;
  for (const auto& item : *listed) (void)platform::remove_beneath(folder->get(), item.name, false);
  (void)platform::remove_beneath(above->get(), retired.name, true);
}

std::uint64_t unix_ms_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string replace_slashes(std::string_view relative) {
  std::string out;
  for (char c : relative) {
    if (c == '/') {
      out += "__";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Moves a file that cannot be deleted into the retired-files folder; the reason when it fails.
std::optional<std::string> move_aside(const std::optional<RetiredFolder>& retired, int parent,
                                      std::string_view relative, std::size_t position) {
  if (!retired) return "no folder beside the install";
  auto above = platform::open_absolute_directory(retired->parent_path);
  if (!above) return above.error().text();
  if (auto made = platform::make_directory_beneath(above->get(), retired->name, 0700);
      !made && made.error().kind() != platform::ErrorClass::exists) {
    return made.error().text();
  }
  auto folder = platform::open_beneath(above->get(), retired->name, folder_open());
  if (!folder) return folder.error().text();
  const std::string name =
      std::to_string(unix_ms_now()) + "-" + std::to_string(position) + "-" + replace_slashes(relative);
  if (auto moved = platform::rename_beneath(parent, leaf_of(relative), folder->get(), name, true); !moved) {
    return moved.error().text();
  }
  return std::nullopt;
}

}  // namespace

common::Result<std::vector<std::string>> list_installed_resource_files(std::string_view root) {
  auto folder = platform::open_absolute_directory(root);
  if (!folder) return common::fail("installed_resource_walk_failed", folder.error().text());
  std::vector<std::string> files;
  if (auto walked = list_below(folder->get(), "", files, 0); !walked) return std::unexpected(walked.error());
  return files;
}

FolderCheckOutcome verify_installed_resource_folder(std::string_view root, const InstalledDocuments& documents) {
  auto inventory = read_installed_resources_inventory(documents);
  if (!inventory) return inventory.error();
  if (inventory->entries.empty()) return common::ErrorText("pinned_windows_installed_resource_authority_invalid");
  auto marker = join_pinned_relative_path(root, inventory->entries.front().path, "windows_installed_resource_marker");
  if (!marker) return marker.error();
  if (auto facts = platform::read_path_facts(*marker); !facts) {
    if (facts.error().kind() == platform::ErrorClass::not_found) return FolderMarkerMissing{};
    return common::ErrorText("pinned_windows_installed_resource_marker_failed", facts.error().text());
  }
  const std::optional<RetiredFolder> retired = retired_folder_of(root);
  if (retired) sweep_retired(*retired);

  auto listed = list_installed_resource_files(root);
  if (!listed) return listed.error();
  std::set<std::string> expected;
  for (const auto& entry : inventory->entries) expected.insert(entry.path);
  auto root_folder = platform::open_absolute_directory(root);
  if (!root_folder) return common::ErrorText("installed_resource_walk_failed", root_folder.error().text());
  std::set<std::string> touched_folders;
  std::size_t position = 0;
  for (const auto& relative : *listed) {
    if (expected.contains(relative)) continue;
    const std::size_t index = position++;
    if (relative.empty() || relative.front() == '/' || relative == ".." || relative.starts_with("../") ||
        relative.ends_with("/..") || relative.find("/../") != std::string::npos) {
      return common::ErrorText("installed_resource_prune_path_invalid");
    }
    auto parent = open_parent_beneath(root_folder->get(), relative);
    if (!parent) {
      return common::ErrorText("installed_resource_prune_failed:" + relative + " " + parent.error().text() +
                               "; could not move it aside either: not reached");
    }
    if (auto removed = platform::remove_beneath(parent->get(), leaf_of(relative), false); !removed) {
      if (auto reason = move_aside(retired, parent->get(), relative, index)) {
        return common::ErrorText("installed_resource_prune_failed:" + relative + " " + removed.error().text() +
                                 "; could not move it aside either: " + *reason);
      }
    }
    touched_folders.insert(parent_of(relative));
  }
  for (const auto& start : touched_folders) {
    std::string folder = start;
    while (!folder.empty()) {
      auto parent = open_parent_beneath(root_folder->get(), folder);
      if (!parent) break;
      if (!platform::remove_beneath(parent->get(), leaf_of(folder), true)) break;
      folder = parent_of(folder);
    }
  }
  return FolderReady{InstalledResourceFolder{std::string(root), std::move(*inventory)}};
}

common::Result<BackgroundTreeCheck> verify_installed_tree_in_background(
    const InstalledResourceFolder& folder, std::chrono::nanoseconds open_retry_budget, std::string_view cache_folder,
    const common::Result<std::string>& install_identity) {
  auto entered = platform::enter_thread_background_mode();
  BackgroundTreeCheck check;
  check.background_priority = entered.has_value();
  check.files = folder.inventory.entries.size();
  common::Result<void> outcome = common::ok();
  if (install_identity) {
    std::string path(cache_folder);
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path.append(kInstalledTreeCacheFileName);
    RuntimeLaunchCache cache = load_runtime_launch_cache(path, *install_identity);
    auto verified = verify_pinned_tree(folder.root, folder.inventory.entries, folder.inventory.tree_sha256,
                                       kInstalledResourcesLabel, open_retry_budget, true, &cache);
    if (verified) {
      check.hashed = verified->hashed;
      if (verified->hashed > 0) {
        if (auto saved = save_runtime_launch_cache(cache); !saved) {
          std::cerr << "installed_tree_cache_persist_failed:" << saved.error().text() << "\n";
        }
      }
    } else {
      outcome = std::unexpected(verified.error());
    }
  } else {
    std::cerr << "installed_tree_cache_unavailable:" << install_identity.error().text() << "\n";
    auto verified = verify_pinned_tree(folder.root, folder.inventory.entries, folder.inventory.tree_sha256,
                                       kInstalledResourcesLabel, open_retry_budget, true, nullptr);
    if (verified) {
      check.hashed = folder.inventory.entries.size();
    } else {
      outcome = std::unexpected(verified.error());
    }
  }
  if (entered) (void)platform::leave_thread_background_mode(*entered);
  if (!outcome) return std::unexpected(outcome.error());
  return check;
}

common::Result<void> verify_installed_tree_now(const InstalledResourceFolder& folder,
                                               std::chrono::nanoseconds open_retry_budget) {
  auto verified = verify_pinned_tree(folder.root, folder.inventory.entries, folder.inventory.tree_sha256,
                                     kInstalledResourcesLabel, open_retry_budget, false, nullptr);
  if (!verified) return std::unexpected(verified.error());
  return common::ok();
}

std::optional<InstalledDocuments> embedded_installed_documents() {
  // The release build writes the documents of its tree; this build ships no installed tree.
  return std::nullopt;
}

common::Result<void> check_installed_tree_at_startup(const std::filesystem::path& install_resources,
                                                     const std::optional<InstalledDocuments>& documents,
                                                     std::chrono::nanoseconds open_retry_budget) {
  if (!documents) {
    std::cerr << "installed_tree_documents_not_embedded\n";
    return common::ok();
  }
  FolderCheckOutcome outcome = verify_installed_resource_folder(install_resources.string(), *documents);
  if (std::holds_alternative<FolderMarkerMissing>(outcome)) {
    return common::fail("pinned_windows_installed_resource_marker_missing");
  }
  if (auto* failed = std::get_if<common::ErrorText>(&outcome)) return std::unexpected(*failed);
  return verify_installed_tree_now(std::get<FolderReady>(outcome).folder, open_retry_budget);
}

common::Result<std::shared_ptr<const PinnedExecutable>> pin_staged_git_executable(std::string_view root,
                                                                                  std::string_view cache_folder,
                                                                                  const InstalledDocuments& documents,
                                                                                  std::string_view git_relative_path) {
  static std::mutex mutex;
  static std::vector<std::pair<std::string, std::shared_ptr<const PinnedExecutable>>> registry;
  std::lock_guard guard(mutex);
  const auto same_root = [&](const std::string& held) {
    return std::filesystem::path(held).lexically_normal() == std::filesystem::path(root).lexically_normal();
  };
  for (const auto& [held_root, pinned] : registry) {
    if (!same_root(held_root)) continue;
    if (auto verified = verify_pinned_executable(*pinned); !verified) return std::unexpected(verified.error());
    return pinned;
  }

  std::optional<RuntimeLaunchCache> cache;
  if (auto identity = current_install_identity()) {
    std::string path(cache_folder);
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path.append(kRuntimeLaunchCacheFileName);
    cache.emplace(load_runtime_launch_cache(path, *identity));
  }
  auto resources = parse_installed_resources(documents.installed_resources);
  if (!resources) return common::fail("pinned_windows_resource_lock_invalid", resources.error().text());
  auto evidence = parse_staging_evidence(documents.staging_evidence);
  if (!evidence) return common::fail("pinned_windows_staging_evidence_invalid", evidence.error().text());
  auto files = verify_runtime_role_tree(*resources, *evidence, "runtime.git", "git");
  if (!files) return std::unexpected(files.error());
  const WindowsStagedFile* executable = nullptr;
  std::size_t found = 0;
  for (const auto& file : *files) {
    if (file.installed_path == git_relative_path) {
      executable = &file;
      ++found;
    }
  }
  const bool from_mingit =
      executable != nullptr && std::any_of(resources->sources.begin(), resources->sources.end(), [&](const auto& s) {
        return s.id == executable->source_id && s.kind == "mingit";
      });
  if (found != 1 || !from_mingit) return common::fail("pinned_windows_git_executable_missing");
  auto signed_files = read_signed_resources(documents.signed_resources, evidence->files);
  if (!signed_files) return std::unexpected(signed_files.error());
  std::uint64_t size = executable->bytes;
  std::string digest = executable->sha256;
  if (auto signed_entry = signed_files->find(executable->installed_path); signed_entry != signed_files->end()) {
    size = signed_entry->second.bytes;
    digest = signed_entry->second.sha256;
  }
  auto path = join_pinned_relative_path(root, git_relative_path, "windows_git_executable");
  if (!path) return std::unexpected(path.error());
  auto pinned = pin_with_optional_cache(*path, size, digest, "windows_git_executable", cache ? &*cache : nullptr,
                                        "runtime.git/executable");
  if (!pinned) return std::unexpected(pinned.error());
  auto machine = read_pinned_executable_pe_header(*pinned);
  if (!machine) return std::unexpected(machine.error());
  if (*machine != kMachineX8664) return common::fail("pinned_windows_git_pe_machine_mismatch");
  if (cache) (void)save_runtime_launch_cache(*cache);
  auto shared = std::make_shared<const PinnedExecutable>(std::move(*pinned));
  registry.emplace_back(std::string(root), shared);
  if (auto verified = verify_pinned_executable(*shared); !verified) return std::unexpected(verified.error());
  return shared;
}

}  // namespace quillory::runtime
