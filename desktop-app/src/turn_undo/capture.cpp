#include "turn_undo/capture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <variant>

#include "path_policy/hashing.h"
#include "path_policy/replace_write.h"
#include "platform/clock.h"
#include "turn_undo/set_aside.h"

namespace quillory::turn_undo {

using common::Result;

namespace {

constexpr std::size_t kMostLineEdits = 5000;
constexpr std::string_view kStopped = "turn_undo_scan_stopped";

void log_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

std::int64_t now_unix_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(platform::clock().wall_now().time_since_epoch())
      .count();
}

std::string copy_failure(const common::ErrorText& error) {
  constexpr std::string_view write_code = "turn_undo_write_failed";
  std::string text = error.text();
  if (text.starts_with(write_code)) text.replace(0, write_code.size(), "turn_undo_copy_failed");
  return text;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The same set of names in both lists of a report path.
bool report_names(const TurnUndoServices& services, std::string_view path, const std::vector<std::string>& reported) {
  if (!services.report_labels_for_path) return false;
  std::vector<ReportLabel> reports;
  reports.reserve(reported.size());
  for (const auto& text : reported) reports.emplace_back(text, "reported");
  return !services.report_labels_for_path(path, reports).empty();
}

void add_labels(std::vector<std::string>& into, std::vector<std::string> labels) {
  for (auto& label : labels) {
    if (std::ranges::find(into, label) == into.end()) into.push_back(std::move(label));
  }
}

bool same_digest(const std::optional<Entry>& a, const std::optional<Entry>& b) {
  if (!a || !b) return !a && !b;
  return a->sha256 == b->sha256;
}

std::optional<Entry> entry_in(const FileEntries& files, const std::string& path) {
  auto found = files.find(path);
  if (found == files.end()) return std::nullopt;
  return found->second;
}

}  // namespace

Result<FileEntries> capture_project_files(const path_policy::ProjectRoot& root, const TurnUndoSnapshot* previous,
                                          const std::optional<std::filesystem::path>& blobs_folder,
                                          std::optional<std::string>& copy_warning,
                                          const std::function<bool()>& stop_test, const TurnUndoServices& services) {
  if (!services.is_game_project_file) return common::fail("turn_undo_game_files_unknown");
  // One held folder for every copy of this capture.
  std::optional<path_policy::ProjectRoot> blobs_root;
  if (blobs_folder) {
    if (auto opened = path_policy::open_project_root(blobs_folder->string())) blobs_root.emplace(std::move(*opened));
  }
  path_policy::TurnIndexServices index;
  index.is_game_file = services.is_game_project_file;
  index.skip_folder = [&services](std::string_view folder) {
    return !snapshot_scan_directory_filter(services, folder);
  };
  if (blobs_folder) {
    index.write_copy = [&blobs_root](const std::string& copy_path,
                                     std::span<const std::uint8_t> bytes) -> Result<void> {
      if (!blobs_root) return common::fail("turn_undo_write_failed", "the copies folder cannot be opened");
      const std::string name = std::filesystem::path(copy_path).filename().string();
      auto written = path_policy::project_rooted_write(*blobs_root, name, bytes);
      if (!written) return common::fail("turn_undo_write_failed", written.error().text());
      return common::ok();
    };
    index.keep_copy_failure = [&copy_warning](common::ErrorText failure) {
      if (!copy_warning) copy_warning = copy_failure(failure);
    };
  }
  index.should_stop = [&stop_test] { return stop_test && stop_test(); };
  index.max_entries = services.scan_entry_limit;
  const FileEntries* previous_files = previous != nullptr ? &previous->files : nullptr;
  std::optional<std::string> copies;
  if (blobs_folder) copies = blobs_folder->string();
  return path_policy::hash_file_beneath_root(root, previous_files, copies, index);
}

CaptureBracket scan_turn_files(const std::filesystem::path& support_folder, std::string_view chat_id,
                               const path_policy::ProjectRoot& root, std::string_view turn_id,
                               const std::function<bool()>& stop_test, const TurnUndoServices& services) {
  CaptureBracket bracket = open_capture_bracket(root);
  const auto folder = turn_undo_folder(support_folder, chat_id);
  auto lock = lock_turn_undo_folder(folder);
  std::lock_guard held(*lock);

  std::optional<TurnUndoSnapshot> previous = read_turn_snapshot(folder / "after.json");
  if (!previous) previous = read_turn_snapshot(folder / "before.json");
  remove_store_file(folder / "after.json");
  remove_store_file(folder / "before.json");
  remove_store_file(folder / "undone.json");

  std::optional<std::string> copy_warning;
  auto scanned = [&]() -> Result<void> {
    const auto blobs = folder / "blobs";
    if (auto made = create_store_folder(blobs); !made) return made;
    auto files = capture_project_files(root, previous ? &*previous : nullptr, blobs, copy_warning, stop_test, services);
    if (!files) return std::unexpected(files.error());

    // Copies named by this capture or by a kept turn record stay; anything else (temporaries a
    // crash left included) goes.
    std::set<std::string> referenced;
    for (const auto& [path, entry] : *files) {
      if (entry.kept) referenced.insert(entry.sha256);
    }
    for (const auto& record : list_turn_records(folder)) {
      for (const auto& change : record.changes) {
        if (change.before && change.before->kept) referenced.insert(change.before->sha256);
        if (change.after && change.after->kept) referenced.insert(change.after->sha256);
      }
    }
    for (const auto& name : list_folder_names(blobs)) {
      if (!referenced.contains(name)) remove_store_file(blobs / name);
    }

    TurnUndoSnapshot before{std::string(kTurnUndoSchema), now_unix_ms(), std::string(turn_id), std::move(*files)};
    return write_snapshot_file(folder / "before.json", before);
  }();

  if (!scanned) {
    const std::string& text = scanned.error().text();
    if (text == kStopped) {
      log_line("turn_undo_before_stopped");
    } else {
      log_line("turn_undo_before_failed:" + text);
      report_turn_undo_failure(support_folder, "before", text);
    }
    remove_store_file(folder / "before.json");
  } else if (copy_warning) {
    log_line("turn_undo_before_copy_failed:" + *copy_warning);
    report_turn_undo_failure(support_folder, "before", *copy_warning);
  }
  return bracket;
}

std::vector<std::string> paths_that_differ(const FileEntries& before, const FileEntries& after) {
  std::vector<std::string> paths;
  auto b = before.begin();
  auto a = after.begin();
  while (b != before.end() || a != after.end()) {
    if (a == after.end() || (b != before.end() && b->first < a->first)) {
      paths.push_back((b++)->first);
    } else if (b == before.end() || a->first < b->first) {
      paths.push_back((a++)->first);
    } else {
      if (b->second.sha256 != a->second.sha256) paths.push_back(b->first);
      ++b;
      ++a;
    }
  }
  return paths;
}

void write_turn_snapshot(CaptureBracket bracket, const std::filesystem::path& support_folder,
                         std::string_view chat_id, const path_policy::ProjectRoot& root, const TurnReports& reports,
                         const TurnUndoServices& services) {
  const auto folder = turn_undo_folder(support_folder, chat_id);
  auto lock = lock_turn_undo_folder(folder);
  std::lock_guard held(*lock);

  auto before = read_turn_snapshot(folder / "before.json");
  if (!before) return;
  if (reports.turn_id && before->turn != reports.turn_id) return;

  const auto blobs = folder / "blobs";
  std::optional<std::string> copy_warning;
  auto recorded = [&]() -> Result<void> {
    auto files =
        capture_project_files(root, &*before, blobs, copy_warning, [] { return false; }, services);
    if (!files) return std::unexpected(files.error());
    TurnUndoSnapshot after{std::string(kTurnUndoSchema), now_unix_ms(), before->turn, std::move(*files)};

    if (reports.reported_paths) {
      // A change no report names stays on disk but is not the turn's.
      for (const auto& path : paths_that_differ(before->files, after.files)) {
        if (report_names(services, path, *reports.reported_paths)) continue;
        if (auto old = before->files.find(path); old != before->files.end()) {
          after.files[path] = old->second;
        } else {
          after.files.erase(path);
        }
      }
    }
    if (auto written = write_snapshot_file(folder / "after.json", after); !written) return written;
    if (!before->turn) return common::ok();

    const auto record_path = turn_record_path(folder, *before->turn);
    const auto existing = read_turn_record(record_path);
    TurnChanges record{std::string(kTurnUndoSchema), *before->turn, before->taken_at_unix_ms, {}};
    for (const auto& path : paths_that_differ(before->files, after.files)) {
      Change change{path, entry_in(before->files, path), entry_in(after.files, path), std::nullopt, {}, {}};
      const Change* earlier = nullptr;
      if (existing) {
        for (const auto& old : existing->changes) {
          if (old.path == path) {
            earlier = &old;
            break;
          }
        }
      }
      if (earlier != nullptr && same_digest(earlier->before, change.before) &&
          same_digest(earlier->after, change.after)) {
        change.lines = earlier->lines;
      } else {
        change.lines = count_changed_lines(blobs, change.before, change.after);
      }
      if (earlier != nullptr) {
        change.by = earlier->by;
        change.over = earlier->over;
      }
      if (services.report_labels_for_path) {
        add_labels(change.by, services.report_labels_for_path(path, reports.by));
        add_labels(change.over, services.report_labels_for_path(path, reports.over));
      }
      record.changes.push_back(std::move(change));
    }
    if (auto made = create_store_folder(record_path.parent_path()); !made) return made;
    auto text = turn_changes_text(record);
    if (!text) return std::unexpected(text.error());
    if (auto written = write_turn_undo_file(record_path, *text); !written) return written;
    prune_turn_records(folder);
    return common::ok();
  }();

  if (!recorded) {
    const std::string& text = recorded.error().text();
    log_line("turn_undo_after_failed:" + text);
    report_turn_undo_failure(support_folder, "after", text);
    remove_store_file(folder / "before.json");
  } else if (copy_warning) {
    log_line("turn_undo_after_copy_failed:" + *copy_warning);
    report_turn_undo_failure(support_folder, "after", *copy_warning);
  }
  bracket.close();
}

std::optional<LineCount> count_text_line_changes(std::string_view before_text, std::string_view after_text) {
  const auto before = split_lines(before_text);
  const auto after = split_lines(after_text);
  std::size_t head = 0;
  while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
  std::size_t tail = 0;
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
    ++tail;
  }
  const std::span<const std::string_view> a(before.data() + head, before.size() - head - tail);
  const std::span<const std::string_view> b(after.data() + head, after.size() - head - tail);
  const std::int64_t n = static_cast<std::int64_t>(a.size());
  const std::int64_t m = static_cast<std::int64_t>(b.size());
  if (n == 0 || m == 0) return LineCount{static_cast<std::uint64_t>(m), static_cast<std::uint64_t>(n)};

  // Greedy forward search over diagonals k = x - y, furthest x reached for each k.
  const std::int64_t most = std::min<std::int64_t>(n + m, kMostLineEdits);
  std::vector<std::int64_t> reach(static_cast<std::size_t>(2 * most + 3), 0);
  const std::int64_t offset = most + 1;
  for (std::int64_t d = 0; d <= most; ++d) {
    for (std::int64_t k = -d; k <= d; k += 2) {
      std::int64_t x;
      if (k == -d || (k != d && reach[offset + k - 1] < reach[offset + k + 1])) {
        x = reach[offset + k + 1];
      } else {
        x = reach[offset + k - 1] + 1;
      }
      std::int64_t y = x - k;
      while (x < n && y < m && a[x] == b[y]) {
        ++x;
        ++y;
      }
      reach[offset + k] = x;
      if (x >= n && y >= m) {
        const std::uint64_t common_lines = static_cast<std::uint64_t>((n + m - d) / 2);
        return LineCount{static_cast<std::uint64_t>(m) - common_lines, static_cast<std::uint64_t>(n) - common_lines};
      }
    }
  }
  return std::nullopt;
}

std::optional<LineCount> count_changed_lines(const std::filesystem::path& blobs_folder,
                                             const std::optional<Entry>& before, const std::optional<Entry>& after) {
  std::string before_text;
  std::string after_text;
  if (before) {
    auto read = read_kept_text(blobs_folder, *before);
    if (!std::holds_alternative<std::string>(read)) return std::nullopt;
    before_text = std::move(std::get<std::string>(read));
  }
  if (after) {
    auto read = read_kept_text(blobs_folder, *after);
    if (!std::holds_alternative<std::string>(read)) return std::nullopt;
    after_text = std::move(std::get<std::string>(read));
  }
  return count_text_line_changes(before_text, after_text);
}

}  // namespace quillory::turn_undo
