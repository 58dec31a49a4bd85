#include "path_policy/hashing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <unordered_set>
#include <vector>

#include "common/digest.h"
#include "common/text.h"
#include "path_policy/create_directory.h"
#include "path_policy/file_facts.h"
#include "path_policy/read_beneath.h"
#include "path_policy/rooted_read.h"
#include "path_policy/same_file.h"
#include "path_policy/scan.h"
#include "path_policy/tree_walk.h"
#include "platform/clock.h"
#include "platform/directory_listing.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"

namespace quillory::path_policy {

using common::ErrorText;
using common::Result;

namespace {

using namespace std::chrono_literals;

constexpr int guarded_hash_attempts = 3;
constexpr std::string_view stopped = "turn_undo_scan_stopped";
constexpr std::string_view copy_too_large = "turn_undo_copy_too_large";

struct SizeAndTime {
  std::uint64_t bytes = 0;
  std::uint64_t modified_ns = 0;
};

// Size and stamp as turn undo records them: the later of the modification and status-change
// times (a tool that restores the modification time, such as tar or cp -p, still moves the
// status-change time), in nanoseconds since 1970, 0 before it.
SizeAndTime size_and_time_of(const platform::FileFacts& facts) {
  const std::int64_t stamp = std::max(facts.modified_ns, facts.changed_ns);
  const std::uint64_t modified = stamp < 0 ? 0 : static_cast<std::uint64_t>(stamp);
  return SizeAndTime{facts.size, modified};
}

Result<SizeAndTime> size_and_time(int handle) {
  auto facts = platform::read_file_facts(handle);
  if (!facts) return common::fail("turn_undo_metadata_failed", facts.error().text());
  return size_and_time_of(*facts);
}

// The names in the copies folder, asked once for every file of a build.
using CopyNames = std::unordered_set<std::string>;

// What the scan read of one plain file by its name.
struct ScannedFile {
  SizeAndTime measured;
  std::uint64_t links = 0;
};

// The scan of the index: links passed over, the caller's folders skipped, and beside every
// plain file the facts the walk read by its name.
Result<ProjectScan> scan_game_tree(const ProjectRoot& root, std::uint64_t max_entries,
                                   const TurnIndexServices& services, const StopCheck& stop,
                                   std::vector<std::optional<ScannedFile>>& files) {
  if (auto checked = stop(); !checked) return std::unexpected(checked.error());
  auto facts = platform::read_file_facts(root.handle());
  if (!facts) return common::fail("project_rooted_scan_metadata_failed", facts.error().text());
  ScanVisitor visitor = PruneFilter{[&services](std::string_view folder) {
    return services.skip_folder && services.skip_folder(folder);
  }};
  WalkSettings settings;
  settings.limits = ScanLimits{max_entries, scan_no_limit, 64};
  settings.tolerate_links = true;
  settings.visitor = &visitor;
  settings.root_facts = *facts;
  settings.on_file = [&files](std::size_t index, const platform::FileFacts& file) {
    if (files.size() <= index) files.resize(index + 1);
    files[index] = ScannedFile{size_and_time_of(file), file.link_count};
  };
  ProjectScan scan;
  scan.oldest_modified = whole_seconds_of(facts->modified_ns);
  scan.newest_modified = scan.oldest_modified;
  if (auto walked = walk_project_tree(root.handle(), "", root, scan, settings, stop); !walked) {
    return std::unexpected(walked.error());
  }
  if (auto checked = stop(); !checked) return std::unexpected(checked.error());
  return scan;
}

// The previous entry of a file whose size and stamp are unchanged, as long as its bytes are
// still kept or it is too large to keep (or no copies are kept at all); none otherwise.
const Entry* reusable_entry(const TurnFileIndex* previous, const std::string& slash, const SizeAndTime& measured,
                            bool keeps_copies, const CopyNames& copies) {
  if (previous == nullptr) return nullptr;
  auto found = previous->find(slash);
  if (found == previous->end()) return nullptr;
  const Entry& old = found->second;
  if (old.bytes != measured.bytes || old.modified_ns != measured.modified_ns) return nullptr;
  if (keeps_copies && !(old.kept && copies.contains(old.sha256)) && old.bytes <= turn_copy_largest_file) {
    return nullptr;
  }
  return &old;
}

Result<std::optional<RootedReadStream>> open_for_hashing(const ProjectRoot& root, std::string_view relative_path) {
  auto opened = project_rooted_stream_read_open(root, relative_path, open_read_sharing_all);
  if (!opened) return std::nullopt;  // any failure: the file counts as absent
  return std::optional<RootedReadStream>(std::move(*opened));
}

// The names in the copies folder; empty when it cannot be listed.
CopyNames copy_names(const std::string& copies_folder) {
  CopyNames names;
  auto folder = platform::open_absolute_directory(copies_folder);
  if (!folder) return names;
  auto listed = platform::list_directory(folder->get());
  if (!listed) return names;
  names.reserve(listed->size());
  for (auto& entry : *listed) names.insert(std::move(entry.name));
  return names;
}

std::string copy_path(std::string_view copies_folder, std::string_view digest) {
  std::string path(copies_folder);
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(digest);
  return path;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

}  // namespace

std::optional<std::string> relative_path_slash_text(std::string_view relative_path) {
  if (!relative_path.empty() && (relative_path.front() == '/' || relative_path.front() == '\\')) return std::nullopt;
  std::string slash;
  std::size_t start = 0;
  while (start <= relative_path.size()) {
    std::size_t end = relative_path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative_path.size();
    const std::string_view name = relative_path.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    if (name == "." || name == ".." || !common::is_valid_utf8(name)) return std::nullopt;
    if (!slash.empty()) slash.push_back('/');
    slash.append(name);
  }
  if (slash.empty()) return std::nullopt;
  return slash;
}

Result<std::string> project_rooted_hash_file_guarded(const ProjectRoot& root, std::string_view relative_path) {
  for (int attempt = 1;; ++attempt) {
    auto digest = project_rooted_file_sha256(root, relative_path);
    if (digest || attempt == guarded_hash_attempts || digest.error().text() != "project_rooted_hash_identity_changed") {
      return digest;
    }
    platform::clock().sleep_for(50ms);
  }
}

Result<std::optional<std::string>> project_rooted_hash_file(const ProjectRoot& root, std::string_view relative_path,
                                                            const Entry* previous) {
  auto opened = open_for_hashing(root, relative_path);
  if (!opened || !opened->has_value()) return std::nullopt;
  auto measured = size_and_time((*opened)->handle.get());
  if (!measured) return std::unexpected(measured.error());
  opened->reset();
  if (previous != nullptr && previous->bytes == measured->bytes && previous->modified_ns == measured->modified_ns) {
    return std::optional<std::string>(previous->sha256);
  }
  auto digest = project_rooted_hash_file_guarded(root, relative_path);
  if (!digest) return std::unexpected(digest.error());
  return std::optional<std::string>(std::move(*digest));
}

Result<TurnFileIndex> hash_file_beneath_root(const ProjectRoot& root, const TurnFileIndex* previous,
                                             const std::optional<std::string>& copies_folder,
                                             const TurnIndexServices& services) {
  const auto should_stop = [&services] { return services.should_stop && services.should_stop(); };
  const StopCheck checkpoint = [&should_stop]() -> Result<void> {
    if (should_stop()) return common::fail(std::string(stopped));
    return common::ok();
  };
  std::vector<std::optional<ScannedFile>> scanned_files;
  auto scanned = scan_game_tree(root, services.max_entries, services, checkpoint, scanned_files);
  if (!scanned) return std::unexpected(scanned.error());

  CopyNames copies;
  if (copies_folder) copies = copy_names(*copies_folder);
  std::uint64_t copied_bytes = 0;
  TurnFileIndex index;

  for (std::size_t at = 0; at < scanned->entries.size(); ++at) {
    const ScannedEntry& listed = scanned->entries[at];
    if (listed.is_directory) continue;
    if (should_stop()) return common::fail(std::string(stopped));
    auto slash = relative_path_slash_text(listed.relative_path);
    if (!slash) continue;
    if (services.is_game_file && !services.is_game_file(*slash)) continue;

    // Unchanged since the previous index by the facts the scan just read: not opened again.
    // A file with other names is left to the open below, which refuses it.
    if (at < scanned_files.size() && scanned_files[at] && scanned_files[at]->links == 1) {
      if (const Entry* old = reusable_entry(previous, *slash, scanned_files[at]->measured, copies_folder.has_value(),
                                            copies)) {
        index.emplace(std::move(*slash), *old);
        continue;
      }
    }

    auto opened = open_for_hashing(root, listed.relative_path);
    if (!opened || !opened->has_value()) continue;  // left out: it counts as absent
    RootedReadStream& stream = **opened;
    auto measured = size_and_time(stream.handle.get());
    if (!measured) return std::unexpected(measured.error());

    if (const Entry* old = reusable_entry(previous, *slash, *measured, copies_folder.has_value(), copies)) {
      index.emplace(std::move(*slash), *old);
      continue;
    }

    Entry entry{{}, measured->bytes, measured->modified_ns, false};
    bool hashed = false;
    if (copies_folder && measured->bytes <= turn_copy_largest_file &&
        saturating_add(copied_bytes, measured->bytes) <= turn_copy_budget_per_build) {
      auto bytes = read_to_end_within_limit(stream.handle.get(), turn_copy_largest_file,
                                            "turn_undo_read_failed:" + *slash, copy_too_large);
      if (!bytes && bytes.error().text() != copy_too_large) return std::unexpected(bytes.error());
      if (bytes) {
        // Grown past the copy limit since it was measured: hashed below without a copy.
        entry.sha256 = common::sha256_hex(*bytes);
        hashed = true;
        if (copies.contains(entry.sha256)) {
          entry.kept = true;
        } else if (services.write_copy) {
          auto written = services.write_copy(copy_path(*copies_folder, entry.sha256), *bytes);
          if (written) {
            copies.insert(entry.sha256);
            copied_bytes = saturating_add(copied_bytes, measured->bytes);
            entry.kept = true;
          } else if (services.keep_copy_failure) {
            services.keep_copy_failure(written.error());
          }
        }
      }
    }
    opened->reset();
    if (!hashed) {
      auto digest = project_rooted_hash_file_guarded(root, listed.relative_path);
      if (!digest) return std::unexpected(digest.error());
      entry.sha256 = std::move(*digest);
    }
    index.emplace(std::move(*slash), std::move(entry));
  }
  return index;
}

std::optional<std::vector<std::uint8_t>> read_kept_copy(std::string_view copies_folder, std::string_view label,
                                                        const Entry& entry) {
  if (!entry.kept) return std::nullopt;
  const auto report = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  auto folder = platform::open_absolute_directory(copies_folder);
  if (!folder) {
    report("turn_undo_copy_missing:" + std::string(label) + ":" + folder.error().text());
    return std::nullopt;
  }
  platform::OpenOptions options;
  options.access = platform::Access::read;
  options.kind = platform::EntryKind::non_directory;
  auto file = platform::open_beneath(folder->get(), entry.sha256, options);
  if (!file) {
    report("turn_undo_copy_missing:" + std::string(label) + ":" + file.error().text());
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  std::vector<std::byte> chunk(131072);
  for (;;) {
    auto got = platform::read_some(file->get(), chunk);
    if (!got) {
      report("turn_undo_copy_missing:" + std::string(label) + ":" + got.error().text());
      return std::nullopt;
    }
    if (*got == 0) break;
    const auto* first = reinterpret_cast<const std::uint8_t*>(chunk.data());
    bytes.insert(bytes.end(), first, first + *got);
  }
  if (common::sha256_hex(bytes) != entry.sha256) {
    report("turn_undo_copy_damaged:" + std::string(label));
    return std::nullopt;
  }
  return bytes;
}

Result<void> project_rooted_create_dir_all_inst3(const ProjectRoot& root, std::string_view folder_path,
                                                 std::string_view relative_path) {
  const auto slash = relative_path.find_last_of("/\\");
  const std::string_view parent = slash == std::string_view::npos ? std::string_view() : relative_path.substr(0, slash);
  std::string destination(folder_path);
  if (!parent.empty()) {
    std::string folders = destination;
    if (!folders.empty()) folders.push_back('/');
    folders.append(parent);
    if (auto made = project_rooted_create_dir_all(root, folders); !made) return made;
  }
  if (!destination.empty()) destination.push_back('/');
  destination.append(relative_path);
  return rename_new_by_handle_checked(root, relative_path, destination);
}

}  // namespace quillory::path_policy
