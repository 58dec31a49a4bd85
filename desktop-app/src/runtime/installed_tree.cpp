#include "runtime/installed_tree.h"

#include <algorithm>
#include <iostream>
#include <set>
#include <thread>

#include "platform/directory_listing.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"

namespace quillory::runtime {

namespace {

std::string code(std::string_view label, std::string_view suffix) {
  std::string text = "pinned_";
  text.append(label).append("_").append(suffix);
  return text;
}

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

bool is_retried(const platform::SystemError& error) {
  return error.kind() == platform::ErrorClass::access_denied || error.kind() == platform::ErrorClass::transient;
}

// Opens one name beneath the held folder `parent`, never following a link, waiting out access
// and sharing refusals until the deadline. Facts are read with the root's volume facts, as
// every entry of the walk must lie on that volume (a crossing is caught by the device).
common::Result<PinnedEntry> open_entry_beneath(int parent, std::string_view name, bool metadata_only,
                                               std::string_view role, std::chrono::steady_clock::time_point deadline,
                                               const platform::FileFacts& volume) {
  platform::OpenOptions options;
  options.access = metadata_only ? platform::Access::path_only : platform::Access::read;
  auto wait = std::chrono::milliseconds(20);
  platform::SysResult<platform::UniqueFd> opened = std::unexpected(platform::SystemError{});
  for (;;) {
    opened = platform::open_beneath(parent, name, options);
    if (opened || !is_retried(opened.error())) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(wait, deadline - now));
    wait = std::min(wait * 2, std::chrono::milliseconds(500));
  }
  // A read open refuses a final link; it is the reparse entry a metadata open would show.
  if (!opened && opened.error().kind() == platform::ErrorClass::link_refused) {
    return common::fail(code(role, "reparse_entry"));
  }
  if (!opened) return common::fail(code(role, "open_failed"), opened.error().text());
  auto facts = platform::read_file_facts_on_volume(opened->get(), volume);
  if (!facts) return common::fail(code(role, "metadata_failed"), facts.error().text());
  if (facts->type == platform::FileType::symlink) return common::fail(code(role, "reparse_entry"));
  if (facts->type != platform::FileType::regular && facts->type != platform::FileType::directory) {
    return common::fail(code(role, "non_disk_entry"));
  }
  const bool is_directory = facts->type == platform::FileType::directory;
  PinnedFileIdentity identity;
  identity.volume_id = facts->volume_id;
  identity.inode = facts->inode;
  identity.size = is_directory ? 0 : facts->size;
  identity.modified_ns = facts->modified_ns;
  identity.changed_ns = facts->changed_ns;
  identity.link_count = facts->link_count;
  identity.mode = facts->mode;
  auto final_path = platform::final_path(opened->get());
  if (!final_path) return common::fail("pinned_windows_executable_final_path_failed", final_path.error().text());
  return PinnedEntry{std::move(*final_path), std::move(*opened), identity, is_directory};
}

bool by_path(const TreeEntry& a, const TreeEntry& b) { return a.relative_path < b.relative_path; }

common::Result<void> walk_folder(const TreeEntry& folder, const PinnedEntry& root, const platform::FileFacts& volume,
                                 bool metadata_only, std::string_view label,
                                 std::chrono::steady_clock::time_point deadline, bool count_progress,
                                 PinnedTree& out) {
  auto listed = platform::list_directory(folder.entry.handle.get());
  if (!listed) return common::fail(code(label, "inventory_failed"), listed.error().text());
  std::vector<std::string> names;
  names.reserve(listed->size());
  for (auto& item : *listed) names.push_back(std::move(item.name));
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!valid_utf8(name)) return common::fail(code(label, "path_encoding_invalid"));
    const std::string relative = folder.relative_path.empty() ? name : folder.relative_path + "/" + name;
    auto joined = join_pinned_relative_path(root.final_path, relative, label);
    if (!joined) return std::unexpected(joined.error());
    auto entry = open_entry_beneath(folder.entry.handle.get(), name, metadata_only, label, deadline, volume);
    if (!entry) return std::unexpected(entry.error());
    if (entry->identity.volume_id != root.identity.volume_id) return common::fail(code(label, "cross_volume_entry"));
    // Exact: this file system tells letter case apart, so a folded match would be a second name.
    if (entry->final_path != *joined) return common::fail(code(label, "path_alias"));
    TreeEntry held{relative, std::move(*entry)};
    if (held.entry.is_directory) {
      out.directories.push_back(std::move(held));
      // Moved into the list; walk it through its place there (the list may grow meanwhile).
      const std::size_t index = out.directories.size() - 1;
      TreeEntry borrowed{out.directories[index].relative_path,
                         PinnedEntry{out.directories[index].entry.final_path, platform::UniqueFd(),
                                     out.directories[index].entry.identity, true}};
      auto dup = platform::duplicate_fd(out.directories[index].entry.handle.get());
      if (!dup) return common::fail(code(label, "inventory_failed"), dup.error().text());
      borrowed.entry.handle = std::move(*dup);
      if (auto walked = walk_folder(borrowed, root, volume, metadata_only, label, deadline, count_progress, out);
          !walked) {
        return walked;
      }
    } else {
      out.files.push_back(std::move(held));
      if (count_progress) installed_tree_progress_done.fetch_add(1);
    }
  }
  return common::ok();
}

bool is_plain_relative(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos) return false;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t next = path.find('/', at);
    if (next == std::string_view::npos) next = path.size();
    const std::string_view name = path.substr(at, next - at);
    if (name.empty() || name == "." || name == ".." || name.find(':') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
      return false;
    }
    at = next + 1;
  }
  return true;
}

}  // namespace

void ResourceTreeHasher::add(std::string_view path, std::uint64_t bytes, std::string_view sha256) {
  update(path);
  update_byte('\0');
  update(std::to_string(bytes));
  update_byte('\0');
  update(sha256);
  update_byte('\n');
}

std::string ResourceTreeHasher::finish_hex() { return common::hex_lower(stream_.finish()); }

std::string resource_tree_digest(const std::vector<TreeInventoryEntry>& entries) {
  ResourceTreeHasher hasher;
  for (const auto& entry : entries) hasher.add(entry.path, entry.bytes, entry.sha256);
  return hasher.finish_hex();
}

std::string inventory_difference_text(const std::vector<std::string>& found, const std::vector<std::string>& expected) {
  const std::set<std::string> found_set(found.begin(), found.end());
  const std::set<std::string> expected_set(expected.begin(), expected.end());
  std::string unexpected = "none";
  for (const auto& path : found_set) {
    if (!expected_set.contains(path)) {
      unexpected = path;
      break;
    }
  }
  std::string missing = "none";
  for (const auto& path : expected_set) {
    if (!found_set.contains(path)) {
      missing = path;
      break;
    }
  }
  return "found=" + std::to_string(found.size()) + ":expected=" + std::to_string(expected.size()) +
         ":unexpected=" + unexpected + ":missing=" + missing;
}

void hash_named_blob(common::Sha256Stream& hasher, std::string_view name, std::string_view content) {
  hasher.update(name);
  std::uint64_t size = content.size();
  std::uint8_t bytes[8];
  for (auto& byte : bytes) {
    byte = static_cast<std::uint8_t>(size & 0xff);
    size >>= 8;
  }
  hasher.update(std::span<const std::uint8_t>(bytes, 8));
  hasher.update(content);
}

common::Result<PinnedTree> walk_pinned_tree(const PinnedEntry& root, bool metadata_only, std::string_view label,
                                            std::chrono::nanoseconds open_retry_budget, bool count_progress) {
  const auto deadline = std::chrono::steady_clock::now() + open_retry_budget;
  auto root_copy = platform::duplicate_fd(root.handle.get());
  if (!root_copy) return common::fail(code(label, "inventory_failed"), root_copy.error().text());
  auto volume = platform::read_file_facts(root.handle.get());
  if (!volume) return common::fail(code(label, "metadata_failed"), volume.error().text());
  PinnedTree tree{TreeEntry{"", PinnedEntry{root.final_path, std::move(*root_copy), root.identity, true}}, {}, {}};
  if (auto walked = walk_folder(tree.root, root, *volume, metadata_only, label, deadline, count_progress, tree);
      !walked) {
    return std::unexpected(walked.error());
  }
  std::sort(tree.directories.begin(), tree.directories.end(), by_path);
  std::sort(tree.files.begin(), tree.files.end(), by_path);
  return tree;
}

common::Result<void> reverify_pinned_tree(const PinnedTree& tree, std::string_view label) {
  auto volume = platform::read_file_facts(tree.root.entry.handle.get());
  if (!volume) return common::fail(code(label, "metadata_failed"), volume.error().text());
  const auto check_all = [&, volume = &*volume](const std::vector<TreeEntry>& entries, std::string_view kind) -> common::Result<void> {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::string role = std::string(label) + "_" + std::string(kind) + "_" + std::to_string(i);
      if (auto verified = verify_pinned_entry(entries[i].entry, role, &*volume); !verified) return verified;
      if (entries[i].entry.identity.volume_id != tree.root.entry.identity.volume_id) {
        return common::fail(code(label, "cross_volume_entry"));
      }
    }
    return common::ok();
  };
  if (auto checked = check_all(tree.directories, "directory"); !checked) return checked;
  if (auto checked = check_all(tree.files, "file"); !checked) return checked;
  auto again = walk_pinned_tree(tree.root.entry, true, label, std::chrono::nanoseconds(0), false);
  if (!again) return std::unexpected(again.error());
  const auto same = [](const std::vector<TreeEntry>& a, const std::vector<TreeEntry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto& x = a[i];
      const auto& y = b[i];
      if (x.relative_path != y.relative_path || x.entry.is_directory != y.entry.is_directory ||
          !x.entry.identity.same_file_state(y.entry.identity) ||
          x.entry.identity.link_count != y.entry.identity.link_count) {
        return false;
      }
    }
    return true;
  };
  if (!same(tree.directories, again->directories) || !same(tree.files, again->files)) {
    return common::fail(code(label, "inventory_changed"));
  }
  return common::ok();
}

common::Result<VerifiedTree> verify_pinned_tree(std::string_view root, std::vector<TreeInventoryEntry> entries,
                                                std::string_view expected_tree_sha256, std::string_view label,
                                                std::chrono::nanoseconds open_retry_budget, bool background,
                                                RuntimeLaunchCache* cache) {
  std::sort(entries.begin(), entries.end(),
            [](const TreeInventoryEntry& a, const TreeInventoryEntry& b) { return a.path < b.path; });
  // The contract is checked before the disk is touched.
  const std::string contract = code(label, "tree_contract_invalid");
  if (!is_lower_hex_digest(expected_tree_sha256) || entries.empty()) return common::fail(contract);
  if (resource_tree_digest(entries) != expected_tree_sha256) return common::fail(contract);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!is_plain_relative(entries[i].path) || !is_lower_hex_digest(entries[i].sha256)) return common::fail(contract);
    if (i > 0 && entries[i].path == entries[i - 1].path) return common::fail(contract);
  }

  installed_tree_progress_total.fetch_add(2 * entries.size());
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + open_retry_budget;
  auto root_entry =
      open_pinned_entry(root, EntryKindExpected::directory, EntryOpenMode::read_data, label, deadline);
  if (!root_entry) return std::unexpected(root_entry.error());
  const bool metadata_only = cache != nullptr;
  auto walked = walk_pinned_tree(*root_entry, metadata_only, label, open_retry_budget, true);
  if (!walked) return std::unexpected(walked.error());
  const std::int64_t inventory_ms = elapsed_ms(started);
  const auto walk_done = std::chrono::steady_clock::now();

  std::vector<std::string> found;
  std::vector<std::string> expected;
  for (const auto& file : walked->files) found.push_back(file.relative_path);
  for (const auto& entry : entries) expected.push_back(entry.path);
  if (found != expected) {
    return common::fail(code(label, "inventory_mismatch"), inventory_difference_text(found, expected));
  }
  std::set<std::string> expected_folders;
  for (const auto& entry : entries) {
    for (std::size_t slash = entry.path.find('/'); slash != std::string::npos; slash = entry.path.find('/', slash + 1)) {
      expected_folders.insert(entry.path.substr(0, slash));
    }
  }
  std::vector<std::string> found_folders;
  for (const auto& folder : walked->directories) found_folders.push_back(folder.relative_path);
  const std::vector<std::string> expected_folder_list(expected_folders.begin(), expected_folders.end());
  if (found_folders != expected_folder_list) {
    return common::fail(code(label, "directory_inventory_mismatch"),
                        inventory_difference_text(found_folders, expected_folder_list));
  }

  const std::uint64_t root_volume = walked->root.entry.identity.volume_id;
  auto root_facts = platform::read_file_facts(walked->root.entry.handle.get());
  if (!root_facts) return common::fail(code(label, "metadata_failed"), root_facts.error().text());
  const auto identity_check = [&](const PinnedFileIdentity& identity, const TreeInventoryEntry& entry,
                                  const std::string& path) -> common::Result<void> {
    if (identity.volume_id == root_volume && identity.size == entry.bytes) return common::ok();
    return common::fail(code(label, "file_identity_mismatch"),
                        path + " bytes=" + std::to_string(identity.size) + " pinned=" + std::to_string(entry.bytes) +
                            " volume=" + (identity.volume_id == root_volume ? "same" : "other"));
  };
  std::vector<std::optional<std::string>> digests(entries.size());
  std::vector<std::size_t> queued_index;
  std::vector<platform::UniqueFd> queued;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TreeEntry& file = walked->files[i];
    if (auto checked = identity_check(file.entry.identity, entries[i], file.relative_path); !checked) {
      return std::unexpected(checked.error());
    }
    int to_read = file.entry.handle.get();
    platform::UniqueFd reopened;
    if (cache != nullptr) {
      if (launch_cache_entry_matches(*cache, file.relative_path, cached_identity_of(file.entry.identity),
                                     entries[i].sha256)) {
        digests[i] = entries[i].sha256;
        installed_tree_progress_done.fetch_add(1);
        continue;
      }
      auto opened = platform::reopen_fd(file.entry.handle.get(), platform::Access::read);
      if (!opened) return common::fail(code(label, "open_failed"), opened.error().text());
      auto identity = read_pinned_identity(opened->get(), &*root_facts);
      if (!identity) return std::unexpected(identity.error());
      if (auto checked = identity_check(*identity, entries[i], file.relative_path); !checked) {
        return std::unexpected(checked.error());
      }
      if (!identity->same_file_state(file.entry.identity)) return common::fail(code(label, "inventory_changed"));
      reopened = std::move(*opened);
      to_read = reopened.get();
    }
    auto clone = platform::duplicate_fd(to_read);
    if (!clone) return common::fail(code(label, "clone_failed"), clone.error().text());
    queued_index.push_back(i);
    queued.push_back(std::move(*clone));
  }
  const std::size_t queued_count = queued.size();
  auto results = hash_held_files_in_parallel(std::move(queued), background);
  const std::int64_t hash_ms = elapsed_ms(walk_done);
  std::cerr << "tree_authority:" << label << ":files=" << entries.size() << ":hashed=" << queued_count
            << ":inventory_ms=" << inventory_ms << ":hash_ms=" << hash_ms << "\n";

  for (std::size_t k = 0; k < queued_index.size(); ++k) {
    const std::size_t i = queued_index[k];
    if (!results[k]) return common::fail(code(label, "read_failed"), results[k].error().text());
    digests[i] = std::move(*results[k]);
  }
  std::vector<TreeInventoryEntry> proven;
  proven.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TreeEntry& file = walked->files[i];
    if (!digests[i]) return common::fail(code(label, "read_failed"), file.relative_path);
    if (*digests[i] != entries[i].sha256) return common::fail(code(label, "sha256_mismatch"), file.relative_path);
    if (cache != nullptr) {
      record_launch_cache_entry(*cache, file.relative_path, cached_identity_of(file.entry.identity), *digests[i]);
    }
    proven.push_back(TreeInventoryEntry{file.relative_path, *digests[i], file.entry.identity.size});
  }
  if (resource_tree_digest(proven) != expected_tree_sha256) return common::fail(code(label, "tree_sha256_mismatch"));
  if (auto reverified = reverify_pinned_tree(*walked, label); !reverified) return std::unexpected(reverified.error());
  return VerifiedTree{std::move(*walked), queued_count};
}

}  // namespace quillory::runtime
