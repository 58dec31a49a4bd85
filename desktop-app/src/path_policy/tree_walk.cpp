#include "path_policy/tree_walk.h"

#include <chrono>
#include <utility>

#include "path_policy/handle_ops.h"
#include "path_policy/relative_path.h"
#include "path_policy/removal_order.h"
#include "path_policy/rooted_open.h"
#include "platform/clock.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"

namespace quillory::path_policy {

using common::ErrorText;
using common::Result;
using platform::FileFacts;
using platform::FileType;
using platform::SysResult;
using platform::UniqueFd;

namespace {

using namespace std::chrono_literals;

constexpr std::string_view component_invalid = "project_path_windows_component_invalid";
constexpr int entry_open_attempts = 8;

std::string join_relative(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder);
  if (!path.empty()) path.push_back('/');
  path.append(name);
  return path;
}

bool is_special(FileType type) {
  return type != FileType::regular && type != FileType::directory && type != FileType::symlink;
}

// One name beneath a held folder, the link itself and never its target. Path-only for a file
// (facts only); with listing access when the listing says folder. Unlike open_beneath_handle
// this does not answer "not found" for names that only a device may carry elsewhere: such an
// entry exists here and is scanned like any other.
SysResult<UniqueFd> open_entry_once(int folder, std::string_view name, bool listing_access) {
  platform::OpenOptions options;
  options.access = listing_access ? platform::Access::read : platform::Access::path_only;
  options.kind = platform::EntryKind::any;
  auto handle = platform::open_beneath(folder, name, options);
  if (handle || !listing_access || handle.error().kind() != platform::ErrorClass::link_refused) return handle;
  // Replaced by a link since the listing: open it as itself, so that the kind check meets it.
  options.access = platform::Access::path_only;
  return platform::open_beneath(folder, name, options);
}

// The entry open of a scan: access refusals and busy entries are tried 8 times, waiting 40 ms
// times the attempts made so far.
SysResult<UniqueFd> open_entry(int folder, std::string_view name, bool listing_access) {
  for (int attempt = 1;; ++attempt) {
    auto handle = open_entry_once(folder, name, listing_access);
    if (handle || attempt == entry_open_attempts || !is_transient_file_error(handle.error())) return handle;
    platform::clock().sleep_for(40ms * attempt);
  }
}

// An entry's facts read by name, the link itself and never its target, tried as the entry
// open is.
SysResult<FileFacts> entry_facts(int folder, std::string_view name, const FileFacts* known) {
  for (int attempt = 1;; ++attempt) {
    auto facts = platform::read_file_facts_at(folder, name, known);
    if (facts || attempt == entry_open_attempts || !is_transient_file_error(facts.error())) return facts;
    platform::clock().sleep_for(40ms * attempt);
  }
}

bool is_skippable_open_failure(const platform::SystemError& error) {
  return is_not_found(error) || is_transient_file_error(error);
}

struct Frame {
  UniqueFd folder;  // empty for the start, whose descriptor the caller holds
  std::optional<DirectoryEnumerator> listing;
  std::string relative_path;
  std::uint64_t depth = 0;
  FilesystemIdentity identity;
};

class Walker {
 public:
  Walker(const ProjectRoot& root, ProjectScan& scan, const WalkSettings& settings, const StopCheck& stop)
      : root_(root), scan_(scan), settings_(settings), stop_(stop) {
    max_depth_ = std::min(settings.limits.max_depth, scan_depth_cap);
    if (settings.visitor != nullptr) {
      filter_ = std::get_if<PruneFilter>(settings.visitor);
      probe_ = std::get_if<AnyFileProbe>(settings.visitor);
      content_ = std::get_if<ProjectContent>(settings.visitor);
    }
  }

  Result<void> run(int start_folder, std::string_view start_path) {
    start_folder_ = start_folder;
    Frame start;
    start.relative_path = std::string(start_path);
    start.depth = relative_path_component_count(start_path);
    auto entered = enter(start, /*is_start=*/true);
    if (!entered) return std::unexpected(entered.error());
    stack_.push_back(std::move(start));

    while (!stack_.empty()) {
      if (stopped_) return common::ok();
      Frame& frame = stack_.back();
      auto record = frame.listing->next();
      if (!record) {
        if (stack_.size() == 1 || (probe_ == nullptr && content_ == nullptr)) {
          return common::fail("project_rooted_scan_read_failed", record.error().text());
        }
        record_skipped_path(frame.relative_path);
        if (stopped_) return common::ok();
        if (auto left = leave_folder(/*check_after_listing=*/false); !left) return left;
        continue;
      }
      if (!record->has_value()) {
        if (auto left = leave_folder(/*check_after_listing=*/true); !left) return left;
        continue;
      }
      if (auto checked = stop_(); !checked) return checked;
      if (auto visited = visit(frame, **record); !visited) return visited;
    }
    return common::ok();
  }

 private:
  int folder_of(const Frame& frame) const { return frame.folder ? frame.folder.get() : start_folder_; }

  // Problems a visitor tolerates: the probe takes them as a possible file and stops, the
  // content listing records them.
  void record_skipped_path(const std::string& relative_path) {
    if (content_ != nullptr) content_->unreadable.push_back(relative_path);
    if (probe_ != nullptr) {
      probe_->found = true;
      stopped_ = true;
    }
  }

  // Opens the folder's listing. A folder below the start that cannot be listed is recorded and
  // counts as walked when a probe or content visitor tolerates it (answer: false).
  Result<bool> enter(Frame& frame, bool is_start) {
    if (auto checked = stop_(); !checked) return std::unexpected(checked.error());
    auto listing = open_beneath_handle(folder_of(frame), ".", directory_open_options());
    if (!listing) {
      if (!is_start && (probe_ != nullptr || content_ != nullptr)) {
        record_skipped_path(frame.relative_path);
        return false;
      }
      return common::fail("project_rooted_scan_open_failed", listing.error().text());
    }
    frame.listing.emplace(std::move(*listing));
    return true;
  }

  Result<void> append_folder(Frame& frame) {
    if (scan_.entries.size() >= settings_.limits.max_entries) {
      return common::fail("project_rooted_scan_entry_limit_exceeded");
    }
    scan_.entries.push_back(ScannedEntry{frame.identity, std::move(frame.relative_path), true});
    frame.folder.reset();
    return stop_();
  }

  // The folder on top has been listed (or could not be): close it and, below the start,
  // append it after its contents.
  Result<void> leave_folder(bool check_after_listing) {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    frame.listing.reset();
    if (check_after_listing) {
      if (auto checked = stop_(); !checked) return checked;
    }
    if (stack_.empty()) return common::ok();
    return append_folder(frame);
  }

  // Looks at one record of `parent`'s listing. A folder to walk is pushed last of all, since
  // the push may move `parent`.
  Result<void> visit(Frame& parent, const DirectoryRecord& record) {
    std::string relative_path = join_relative(parent.relative_path, record.name);
    if (!check_windows_component_name(record.name, component_invalid)) {
      if (filter_ != nullptr) return common::ok();
      if (probe_ == nullptr && content_ == nullptr) return common::fail(std::string(component_invalid));
      record_skipped_path(relative_path);
      return common::ok();
    }
    const std::uint64_t depth = parent.depth + 1;
    if (depth > max_depth_) return common::fail("project_rooted_scan_depth_limit_exceeded");
    if (scan_.entries.size() >= settings_.limits.max_entries) {
      return common::fail("project_rooted_scan_entry_limit_exceeded");
    }

    // A folder the listing names is opened at once (the walk needs its listing) and its facts
    // are read from that descriptor; anything else is looked at by name, without a descriptor.
    const bool listed_as_folder = record.type == FileType::directory;
    const int folder = folder_of(parent);
    UniqueFd folder_handle;
    FileFacts facts;
    if (listed_as_folder) {
      auto handle = open_entry(folder, record.name, /*listing_access=*/true);
      if (!handle) return entry_unreachable(handle.error(), std::move(relative_path));
      auto read = facts_of_handle(handle->get());
      if (!read) return common::fail("project_handle_metadata_failed", read.error().text());
      facts = *read;
      folder_handle = std::move(*handle);
    } else {
      auto read = facts_by_name(folder, record.name);
      if (!read) return entry_unreachable(read.error(), std::move(relative_path));
      facts = *read;
    }

    if (is_special(facts.type)) return common::fail("project_rooted_scan_special_file_rejected", relative_path);
    if (facts.type == FileType::symlink) {
      if (!settings_.tolerate_links) return common::fail("project_rooted_scan_reparse_rejected", relative_path);
      scan_.passed_links.push_back(std::move(relative_path));
      return common::ok();
    }
    if (auto volume = same_volume_as_root(facts); !volume) return volume;
    const FilesystemIdentity identity = FilesystemIdentity::unix_variant(facts.volume_id, facts.inode);
    fold_time(facts.modified_ns);

    if (facts.type == FileType::regular) {
      const std::uint64_t total = scan_.total_file_bytes + facts.size;
      if (total < scan_.total_file_bytes || total > settings_.limits.max_total_bytes) {
        return common::fail("project_rooted_scan_byte_limit_exceeded");
      }
      scan_.total_file_bytes = total;
      scan_.entries.push_back(ScannedEntry{identity, std::move(relative_path), false});
      if (settings_.on_file) settings_.on_file(scan_.entries.size() - 1, facts);
      if (probe_ != nullptr) {
        probe_->found = true;
        stopped_ = true;
        return common::ok();
      }
      return stop_();
    }

    if (!folder_handle) {
      // Looked at by name only: open it with listing access and make sure it is the same folder.
      auto again = open_entry_once(folder, record.name, /*listing_access=*/true);
      if (!again) return common::fail("project_rooted_scan_open_entry_failed", again.error().text());
      auto second = read_handle_file_id(again->get());
      if (!second) return std::unexpected(second.error());
      if (!(*second == identity)) return common::fail("project_rooted_scan_entry_changed", relative_path);
      folder_handle = std::move(*again);
    }
    if (should_prune(folder_handle.get(), relative_path)) return common::ok();

    Frame child;
    child.folder = std::move(folder_handle);
    child.relative_path = std::move(relative_path);
    child.depth = depth;
    child.identity = identity;
    auto entered = enter(child, /*is_start=*/false);
    if (!entered) return std::unexpected(entered.error());
    if (stopped_) return common::ok();
    if (!*entered) return append_folder(child);
    stack_.push_back(std::move(child));
    return common::ok();
  }

  // One read of an open handle answers every question asked of it: kind, link, volume,
  // identity, size and time.
  platform::SysResult<FileFacts> facts_of_handle(int handle) const {
    return settings_.root_facts ? platform::read_file_facts_on_volume(handle, *settings_.root_facts)
                                : platform::read_file_facts(handle);
  }

  platform::SysResult<FileFacts> facts_by_name(int folder, std::string_view name) const {
    return entry_facts(folder, name, settings_.root_facts ? &*settings_.root_facts : nullptr);
  }

  // An entry that could not be reached: left out when it vanished or stays busy, recorded by
  // a visitor that tolerates trouble spots, else the end of the walk.
  Result<void> entry_unreachable(const platform::SystemError& error, std::string relative_path) {
    if (is_skippable_open_failure(error) && !settings_.strict) return common::ok();
    if (!settings_.strict && (probe_ != nullptr || content_ != nullptr)) {
      record_skipped_path(relative_path);
      return common::ok();
    }
    return common::fail("project_rooted_scan_open_entry_failed", error.text());
  }

  bool should_prune(int folder, const std::string& relative_path) const {
    if (filter_ != nullptr) return filter_->prune && filter_->prune(relative_path);
    if (content_ != nullptr) {
      if (is_dot_entry_other_than_product_folder(relative_path)) return true;
      auto nested = holds_godot_project_file(folder);
      return nested && *nested;  // a failed probe walks the folder
    }
    return false;
  }

  Result<void> same_volume_as_root(const FileFacts& facts) const {
    // The check of ensure_same_volume_as_root, on the facts already read from the handle.
    const auto* root_identity = root_.identity().as_unix();
    if (root_identity == nullptr) return common::fail("project_root_identity_platform_mismatch");
    if (facts.volume_id != root_identity->device) return common::fail("project_path_volume_changed");
    return common::ok();
  }

  void fold_time(std::int64_t modified_ns) {
    const std::int64_t seconds = whole_seconds_of(modified_ns);
    scan_.oldest_modified = std::min(scan_.oldest_modified, seconds);
    scan_.newest_modified = std::max(scan_.newest_modified, seconds);
  }

  const ProjectRoot& root_;
  ProjectScan& scan_;
  const WalkSettings& settings_;
  const StopCheck& stop_;
  std::uint64_t max_depth_ = 0;
  PruneFilter* filter_ = nullptr;
  AnyFileProbe* probe_ = nullptr;
  ProjectContent* content_ = nullptr;
  int start_folder_ = -1;
  bool stopped_ = false;
  std::vector<Frame> stack_;
};

}  // namespace

Result<void> walk_project_tree(int folder, std::string_view relative_path, const ProjectRoot& root, ProjectScan& scan,
                               const WalkSettings& settings, const StopCheck& stop) {
  Walker walker(root, scan, settings, stop);
  auto walked = walker.run(folder, relative_path);
  scan.entry_count = scan.entries.size();
  return walked;
}

std::int64_t whole_seconds_of(std::int64_t nanoseconds) { return nanoseconds / 1'000'000'000; }

Result<bool> is_name_surrogate_reparse_point(int handle) {
  auto facts = platform::read_file_facts(handle);
  if (!facts) return common::fail("project_rooted_scan_reparse_tag_failed", facts.error().text());
  return facts->type == FileType::symlink;
}

Result<bool> holds_godot_project_file(int folder) {
  auto facts = entry_facts(folder, "project.godot", nullptr);
  if (!facts) {
    if (is_skippable_open_failure(facts.error())) return false;
    return common::fail("project_rooted_scan_open_entry_failed", facts.error().text());
  }
  if (is_special(facts->type)) return common::fail("project_rooted_scan_special_file_rejected:project.godot");
  return facts->type == FileType::regular;
}

namespace {

void prune_empty_beneath(int folder, int levels_left) {
  auto listing = platform::reopen_fd(folder, platform::Access::read);
  if (!listing) return;
  DirectoryEnumerator enumerator(std::move(*listing));
  std::vector<std::string> folders;
  for (;;) {
    auto record = enumerator.next();
    if (!record || !record->has_value()) break;
    // A folder, or an entry whose kind the listing leaves out; the open below refuses links.
    const FileType type = (*record)->type;
    if (type == FileType::directory || type == FileType::unknown) folders.push_back(std::move((*record)->name));
  }
  enumerator.close();
  for (const auto& name : folders) {
    platform::OpenOptions options;
    options.access = platform::Access::path_only;
    options.kind = platform::EntryKind::directory;
    auto child = platform::open_beneath(folder, name, options);  // a link is refused, never entered
    if (!child) continue;
    if (levels_left > 0) prune_empty_beneath(child->get(), levels_left - 1);
    (void)platform::remove_beneath(folder, name, /*directory=*/true);
  }
}

}  // namespace

void prune_empty_directories(std::string_view path) {
  auto folder = platform::open_absolute_directory(path);
  if (!folder) return;
  prune_empty_beneath(folder->get(), static_cast<int>(scan_depth_cap));
  auto parent_path = std::string(path);
  while (parent_path.size() > 1 && parent_path.back() == '/') parent_path.pop_back();
  const auto slash = parent_path.rfind('/');
  if (slash == std::string::npos) return;
  const std::string name = parent_path.substr(slash + 1);
  auto parent = platform::open_absolute_directory(slash == 0 ? "/" : parent_path.substr(0, slash));
  if (!parent || name.empty()) return;
  (void)platform::remove_beneath(parent->get(), name, /*directory=*/true);
}

DirectoryEnumerator new_directory_enumerator(UniqueFd listing) { return DirectoryEnumerator(std::move(listing)); }

std::expected<std::optional<DirectoryRecord>, platform::ListingError> next_directory_record(
    DirectoryEnumerator& enumerator) {
  return enumerator.next();
}

}  // namespace quillory::path_policy
