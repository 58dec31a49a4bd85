#include "turn_undo/operations.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/digest.h"
#include "common/line_blocks.h"
#include "common/text.h"
#include "diagnostics/product_events.h"
#include "path_policy/hashing.h"
#include "path_policy/read_beneath.h"
#include "path_policy/remove.h"
#include "path_policy/replace_write.h"
#include "path_policy/rooted_read.h"
#include "turn_undo/capture.h"
#include "turn_undo/set_aside.h"
#include "turn_undo/store.h"

namespace quillory::turn_undo {

using common::Result;

namespace {

void log_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

bool same_digest(const std::optional<std::string>& a, const std::optional<Entry>& b) {
  if (!a || !b) return !a && !b;
  return *a == b->sha256;
}

std::optional<Entry> entry_in(const FileEntries& files, const std::string& path) {
  auto found = files.find(path);
  if (found == files.end()) return std::nullopt;
  return found->second;
}

std::optional<std::vector<std::uint8_t>> read_blob(const std::filesystem::path& folder, std::string_view label,
                                                  const Entry& entry) {
  return path_policy::read_kept_copy((folder / "blobs").string(), label, entry);
}

const Change* find_change(const TurnChanges& record, std::string_view path) {
  for (const auto& change : record.changes) {
    if (change.path == path) return &change;
  }
  return nullptr;
}

}  // namespace

// --- the interface's view of a turn ---------------------------------------------------------

Result<std::vector<TurnFileChangeRow>> list_turn_changes(const std::filesystem::path& support_folder,
                                                         std::string_view chat_id,
                                                         const path_policy::ProjectRoot& root,
                                                         std::string_view turn_id) {
  const auto folder = turn_undo_folder(support_folder, chat_id);
  auto record = read_turn_record(turn_record_path(folder, turn_id));
  if (!record) {
    static std::mutex reported_mutex;
    static std::set<std::string> reported;
    bool first = false;
    {
      std::lock_guard guard(reported_mutex);
      first = reported.insert(std::string(chat_id) + "\n" + std::string(turn_id)).second;
    }
    if (first) {
      auto before = read_turn_snapshot(folder / "before.json");
      const bool after_pending =
          before && before->turn == turn_id && !read_turn_snapshot(folder / "after.json").has_value();
      const auto kept = list_turn_records(folder).size();
      (void)diagnostics::track_product_event(support_folder / "local-state-v1.sqlite3",
                                             "desktop.turn_files_unrecorded",
                                             {{"afterPending", after_pending}, {"keptTurns", kept}});
    }
    return common::fail("turn_files_not_recorded");
  }
  const auto present = list_folder_names(folder / "blobs");
  std::vector<TurnFileChangeRow> rows;
  for (const auto& change : record->changes) {
    auto current = path_policy::project_rooted_hash_file(root, change.path, change.after ? &*change.after : nullptr);
    if (!current) return std::unexpected(current.error());
    TurnFileChangeRow row;
    row.path = change.path;
    row.change = !change.before ? "added" : !change.after ? "deleted" : "modified";
    row.lines = change.lines;
    if (same_digest(*current, change.after)) {
      row.now = "asLeft";
    } else if (same_digest(*current, change.before)) {
      row.now = "reverted";
    } else {
      row.now = "changedSince";
    }
    if (row.now == "reverted") {
      row.revertible = false;
    } else if (!change.before) {
      row.revertible = true;
    } else {
      row.revertible = change.before->kept && present.contains(change.before->sha256);
    }
    row.by = change.by;
    row.over = change.over;
    rows.push_back(std::move(row));
  }
  return rows;
}

// --- undo and redo of the last reply ---------------------------------------------------------

std::optional<std::uint64_t> apply_turn_undo_or_redo(const std::filesystem::path& support_folder,
                                                     std::string_view chat_id) {
  const auto folder = turn_undo_folder(support_folder, chat_id);
  if (read_undone_record(folder / "undone.json")) return std::nullopt;
  auto before = read_turn_snapshot(folder / "before.json");
  auto after = read_turn_snapshot(folder / "after.json");
  if (!before || !after) return std::nullopt;
  return paths_that_differ(before->files, after->files).size();
}

std::optional<std::uint64_t> count_undone_files(const std::filesystem::path& support_folder,
                                                std::string_view chat_id) {
  auto undone = read_undone_record(turn_undo_folder(support_folder, chat_id) / "undone.json");
  if (!undone) return std::nullopt;
  return undone->restored.size() + undone->set_aside.size();
}

Result<UndoLastReplyResult> undo_last_reply_in_project(const std::filesystem::path& support_folder,
                                                       std::string_view chat_id, const path_policy::ProjectRoot& root,
                                                       const TurnUndoServices& services) {
  const auto folder = turn_undo_folder(support_folder, chat_id);
  auto run = begin_undo_run(root, folder);
  if (!run) return std::unexpected(run.error());
  if (read_undone_record(folder / "undone.json")) return common::fail("turn_undo_already_undone");
  auto before = read_turn_snapshot(folder / "before.json");
  auto after = read_turn_snapshot(folder / "after.json");
  if (!before || !after) return common::fail("turn_undo_nothing_recorded");
  std::optional<std::string> no_warning;
  auto current = capture_project_files(root, &*after, std::nullopt, no_warning, {}, services);
  if (!current) return std::unexpected(current.error());

  struct Planned {
    std::string path;
    std::optional<std::vector<std::uint8_t>> bytes;  // none: the reply created the file
    bool exists_now = false;
  };
  UndoLastReplyResult result;
  std::vector<Planned> plan;
  for (const auto& path : paths_that_differ(before->files, after->files)) {
    const auto b = entry_in(before->files, path);
    const auto a = entry_in(after->files, path);
    const auto c = entry_in(*current, path);
    const bool as_left = (a && c) ? a->sha256 == c->sha256 : (!a && !c);
    if (!as_left) {
      result.changed_since.push_back(path);
      continue;
    }
    if (b) {
      auto bytes = read_blob(folder, path, *b);
      if (!bytes) {
        result.not_restored.push_back(path);
        continue;
      }
      plan.push_back({path, std::move(bytes), a.has_value()});
    } else {
      plan.push_back({path, std::nullopt, a.has_value()});
    }
  }
  std::optional<std::string> set_aside_folder;
  if (std::ranges::any_of(plan, [](const Planned& p) { return p.exists_now; })) {
    auto made = create_set_aside_folder(root);
    if (!made) return std::unexpected(made.error());
    set_aside_folder = std::move(*made);
  }
  std::size_t moved = 0;
  for (const auto& planned : plan) {
    bool moved_this = false;
    if (planned.exists_now) {
      if (auto aside = move_aside(root, *set_aside_folder, planned.path); !aside) {
        log_line("turn_undo_set_aside_failed:" + aside.error().text());
        result.not_restored.push_back(planned.path);
        continue;
      }
      ++moved;
      moved_this = true;
    }
    if (!planned.bytes) {
      result.set_aside.push_back(planned.path);
      continue;
    }
    if (auto written = put_back(root, planned.path, *planned.bytes); written) {
      result.restored.push_back(planned.path);
      continue;
    } else {
      log_line("turn_undo_put_back_failed:" + written.error().text());
    }
    if (moved_this) {
      if (auto back = move_back(root, *set_aside_folder, planned.path); back) {
        --moved;
      } else {
        log_line("turn_undo_reply_version_unmoved:" + back.error().text());
      }
    }
    result.not_restored.push_back(planned.path);
  }
  std::ranges::sort(result.not_restored);
  if (set_aside_folder && moved == 0) {
    remove_empty_set_aside_folder(root, *set_aside_folder);
  } else {
    result.folder = set_aside_folder;
  }
  Undone undone{std::string(kTurnUndoSchema), result.restored, result.set_aside, result.folder};
  auto text = undone_text(undone);
  auto written = text ? write_turn_undo_file(folder / "undone.json", *text) : Result<void>(std::unexpected(text.error()));
  if (!written) {
    // Without its record the undo cannot be redone, so the last reply reads as "nothing
    // recorded"; the turn records, reverted records and copies stay for the reverts.
    log_line("turn_undo_redo_unrecorded:" + written.error().text());
    remove_store_file(folder / "before.json");
    remove_store_file(folder / "after.json");
  }
  return result;
}

Result<RedoResult> redo_last_reply_in_project(const std::filesystem::path& support_folder, std::string_view chat_id,
                                              const path_policy::ProjectRoot& root, const TurnUndoServices& services) {
  const auto folder = turn_undo_folder(support_folder, chat_id);
  auto run = begin_undo_run(root, folder);
  if (!run) return std::unexpected(run.error());
  auto undone = read_undone_record(folder / "undone.json");
  if (!undone) return common::fail("turn_redo_nothing_undone");
  auto before = read_turn_snapshot(folder / "before.json");
  auto after = read_turn_snapshot(folder / "after.json");
  if (!before || !after) return common::fail("turn_undo_nothing_recorded");
  std::optional<std::string> no_warning;
  auto current = capture_project_files(root, &*before, std::nullopt, no_warning, {}, services);
  if (!current) return std::unexpected(current.error());
  const std::string set_aside_folder = undone->folder.value_or("");

  RedoResult result;
  std::vector<std::pair<std::string, path_policy::FileBytes>> rewrites;
  std::vector<std::string> moves_back;
  std::vector<std::string> removals;
  for (const auto& path : undone->restored) {
    const auto b = entry_in(before->files, path);
    const auto a = entry_in(after->files, path);
    const auto c = entry_in(*current, path);
    const bool as_left = (b && c) ? b->sha256 == c->sha256 : (!b && !c);
    if (!as_left) {
      result.changed_since.push_back(path);
      continue;
    }
    if (!a) {
      removals.push_back(path);
      continue;
    }
    auto copy = path_policy::project_rooted_read_to_end(root, set_aside_path(set_aside_folder, path));
    if (!copy) return common::fail("turn_redo_copy_missing:" + path + ":" + copy.error().text());
    if (common::sha256_hex(std::span<const std::uint8_t>(copy->data(), copy->size())) != a->sha256) {
      return common::fail("turn_redo_copy_damaged:" + path);
    }
    rewrites.emplace_back(path, std::move(*copy));
  }
  for (const auto& path : undone->set_aside) {
    if (current->contains(path)) {
      result.changed_since.push_back(path);
    } else {
      moves_back.push_back(path);
    }
  }
  for (const auto& [path, bytes] : rewrites) {
    if (auto written = path_policy::project_rooted_write(root, path, std::span<const std::uint8_t>(bytes.data(), bytes.size()));
        !written) {
      return std::unexpected(written.error());
    }
    (void)path_policy::project_rooted_remove(root, set_aside_path(set_aside_folder, path));
    result.restored.push_back(path);
  }
  for (const auto& path : moves_back) {
    if (auto back = move_back(root, set_aside_folder, path); !back) return std::unexpected(back.error());
    result.restored.push_back(path);
  }
  for (const auto& path : removals) {
    if (auto removed = path_policy::project_rooted_remove(root, path); !removed) return std::unexpected(removed.error());
    result.removed.push_back(path);
  }
  std::ranges::sort(result.restored);
  remove_store_file(folder / "undone.json");
  if (!set_aside_folder.empty()) remove_empty_set_aside_folder(root, set_aside_folder);
  return result;
}

// --- turn revert -------------------------------------------------------------------------------

Result<TurnRevertResult> revert_turn_in_project(const std::filesystem::path& support_folder, std::string_view chat_id,
                                                const path_policy::ProjectRoot& root, std::string_view turn_id) {
  const auto folder = turn_undo_folder(support_folder, chat_id);
  auto run = begin_undo_run(root, folder);
  if (!run) return std::unexpected(run.error());
  if (read_reverted_record(reverted_record_path(folder, turn_id))) return common::fail("turn_revert_already_reverted");
  auto record = read_turn_record(turn_record_path(folder, turn_id));
  if (!record) return common::fail("turn_files_not_recorded");

  struct Planned {
    std::string path;
    std::optional<std::vector<std::uint8_t>> bytes;
    std::optional<std::string> sha256;
    bool exists_now = false;
  };
  TurnRevertResult result;
  std::vector<std::string> not_kept;
  std::vector<Planned> plan;
  for (const auto& change : record->changes) {
    auto current = path_policy::project_rooted_hash_file(root, change.path, change.after ? &*change.after : nullptr);
    if (!current) return std::unexpected(current.error());
    if (same_digest(*current, change.before)) continue;
    Planned planned{change.path, std::nullopt, std::nullopt, current->has_value()};
    if (change.before) {
      planned.bytes = read_blob(folder, change.path, *change.before);
      if (!planned.bytes) {
        not_kept.push_back(change.path);
        continue;
      }
      planned.sha256 = change.before->sha256;
    }
    if (current->has_value() && !same_digest(*current, change.after)) result.changed_since.push_back(change.path);
    plan.push_back(std::move(planned));
  }
  if (plan.empty()) {
    if (!not_kept.empty()) {
      std::string joined;
      for (const auto& path : not_kept) joined += (joined.empty() ? "" : ",") + path;
      return common::fail("turn_file_not_kept:" + joined);
    }
    return common::fail("turn_revert_nothing_to_revert");
  }
  std::optional<std::string> set_aside_folder;
  if (std::ranges::any_of(plan, [](const Planned& p) { return p.exists_now; })) {
    auto made = create_set_aside_folder(root);
    if (!made) return std::unexpected(made.error());
    set_aside_folder = std::move(*made);
  }
  auto drop_changed = [&result](const std::string& path) { std::erase(result.changed_since, path); };
  Reverted reverted{std::string(kTurnUndoSchema), set_aside_folder, {}};
  std::vector<std::string> failed;
  for (const auto& planned : plan) {
    bool moved = false;
    if (planned.exists_now) {
      if (auto aside = move_aside(root, *set_aside_folder, planned.path); !aside) {
        log_line("turn_revert_set_aside_failed:" + aside.error().text());
        drop_changed(planned.path);
        failed.push_back(planned.path);
        continue;
      }
      moved = true;
    }
    if (!planned.bytes) {
      result.removed.push_back(planned.path);
      reverted.files.push_back({planned.path, moved, std::nullopt});
      continue;
    }
    if (auto written = put_back(root, planned.path, *planned.bytes); written) {
      result.restored.push_back(planned.path);
      reverted.files.push_back({planned.path, moved, planned.sha256});
      continue;
    } else {
      log_line("turn_revert_put_back_failed:" + written.error().text());
    }
    if (moved) {
      if (auto back = move_back(root, *set_aside_folder, planned.path); !back) {
        log_line("turn_revert_version_unmoved:" + back.error().text());
        reverted.files.push_back({planned.path, true, std::nullopt});
      }
    }
    drop_changed(planned.path);
    failed.push_back(planned.path);
  }
  result.not_restored = not_kept;
  result.not_restored.insert(result.not_restored.end(), failed.begin(), failed.end());
  std::ranges::sort(result.not_restored);
  if (!reverted.files.empty()) {
    if (auto written = write_reverted_record(folder, turn_id, reverted); !written) {
      log_line("turn_revert_redo_unrecorded:" + written.error().text());
    }
    result.folder = set_aside_folder;
  } else if (set_aside_folder) {
    remove_empty_set_aside_folder(root, *set_aside_folder);
  }
  return result;
}

Result<RedoResult> redo_turn_revert_in_project(const std::filesystem::path& support_folder, std::string_view chat_id,
                                               const path_policy::ProjectRoot& root, std::string_view turn_id) {
  const auto folder = turn_undo_folder(support_folder, chat_id);
  auto run = begin_undo_run(root, folder);
  if (!run) return std::unexpected(run.error());
  const auto record_path = reverted_record_path(folder, turn_id);
  auto reverted = read_reverted_record(record_path);
  if (!reverted) return common::fail("turn_redo_nothing_reverted");
  const std::string set_aside_folder = reverted->folder.value_or("");
  RedoResult result;
  std::vector<const RevertedFile*> checked;
  for (const auto& file : reverted->files) {
    auto current = path_policy::project_rooted_hash_file(root, file.path, nullptr);
    if (!current) return std::unexpected(current.error());
    const bool as_left = (*current && file.left) ? **current == *file.left : (!*current && !file.left);
    if (!as_left) {
      result.changed_since.push_back(file.path);
      continue;
    }
    if (file.set_aside) {
      auto copy = path_policy::project_rooted_stream_read_open(root, set_aside_path(set_aside_folder, file.path),
                                                               path_policy::open_read_sharing_all);
      if (!copy) return common::fail("turn_redo_copy_missing:" + file.path);
    }
    checked.push_back(&file);
  }
  for (const RevertedFile* file : checked) {
    if (file->left) {
      if (auto removed = path_policy::project_rooted_remove(root, file->path); !removed) {
        return std::unexpected(removed.error());
      }
    }
    if (file->set_aside) {
      if (auto back = move_back(root, set_aside_folder, file->path); !back) return std::unexpected(back.error());
      result.restored.push_back(file->path);
    } else {
      result.removed.push_back(file->path);
    }
  }
  remove_store_file(record_path);
  if (!set_aside_folder.empty()) remove_empty_set_aside_folder(root, set_aside_folder);
  return result;
}

std::vector<TurnSummary> list_recorded_turns(const std::filesystem::path& support_folder, std::string_view chat_id) {
  const auto folder = turn_undo_folder(support_folder, chat_id);
  std::vector<TurnSummary> rows;
  for (const auto& record : list_turn_records(folder)) {
    TurnSummary row{record.turn, record.changes.size(), std::nullopt, std::nullopt, false};
    for (const auto& change : record.changes) {
      if (!change.lines) continue;
      row.added = row.added.value_or(0) + change.lines->added;
      row.removed = row.removed.value_or(0) + change.lines->removed;
    }
    row.reverted = read_reverted_record(reverted_record_path(folder, record.turn)).has_value();
    rows.push_back(std::move(row));
  }
  return rows;
}

// --- one file, one hunk, both versions -----------------------------------------------------------

Result<FileRevertResult> revert_turn_file_in_project(const std::filesystem::path& support_folder,
                                                     std::string_view chat_id, const path_policy::ProjectRoot& root,
                                                     std::string_view turn_id, std::string_view path) {
  const auto folder = turn_undo_folder(support_folder, chat_id);
  auto run = begin_undo_run(root, folder);
  if (!run) return std::unexpected(run.error());
  auto record = read_turn_record(turn_record_path(folder, turn_id));
  if (!record) return common::fail("turn_files_not_recorded");
  const Change* change = find_change(*record, path);
  if (change == nullptr) return common::fail("turn_file_not_changed");
  auto current = path_policy::project_rooted_hash_file(root, path, change->after ? &*change->after : nullptr);
  if (!current) return std::unexpected(current.error());
  if (same_digest(*current, change->before)) return common::fail("turn_file_already_reverted");
  std::optional<path_policy::FileBytes> bytes;
  if (change->before) {
    if (!change->before->kept) return common::fail("turn_file_not_kept:" + std::string(path));
    auto blobs = path_policy::open_project_root((folder / "blobs").string());
    if (!blobs) return common::fail("turn_undo_copy_missing:" + std::string(path) + ":" + blobs.error().text());
    auto read = path_policy::project_rooted_read_to_end(*blobs, change->before->sha256);
    if (!read) return common::fail("turn_undo_copy_missing:" + std::string(path) + ":" + read.error().text());
    if (common::sha256_hex(std::span<const std::uint8_t>(read->data(), read->size())) != change->before->sha256) {
      return common::fail("turn_undo_copy_damaged:" + std::string(path));
    }
    bytes = std::move(*read);
  }
  FileRevertResult result{std::string(path), std::nullopt, !same_digest(*current, change->after)};
  if (current->has_value()) {
    auto made = create_set_aside_folder(root);
    if (!made) return std::unexpected(made.error());
    if (auto aside = move_aside(root, *made, path); !aside) return std::unexpected(aside.error());
    result.folder = std::move(*made);
  }
  if (bytes) {
    if (auto written = put_back(root, path, std::span<const std::uint8_t>(bytes->data(), bytes->size())); !written) {
      // The user's version goes back where it was, as undo does, rather than staying hidden in
      // the set-aside folder with nothing at its path.
      if (result.folder) {
        if (auto back = move_back(root, *result.folder, path); back) {
          remove_empty_set_aside_folder(root, *result.folder);
        } else {
          log_line("turn_revert_version_unmoved:" + back.error().text());
        }
      }
      return std::unexpected(written.error());
    }
  }
  return result;
}

Result<void> revert_turn_file_hunk_in_project(const std::filesystem::path& support_folder, std::string_view chat_id,
                                              const path_policy::ProjectRoot& root, std::string_view turn_id,
                                              std::string_view path, std::uint64_t after_start,
                                              const std::vector<std::string>& after_lines,
                                              const std::vector<std::string>& before_lines) {
  const auto folder = turn_undo_folder(support_folder, chat_id);
  auto run = begin_undo_run(root, folder);
  if (!run) return std::unexpected(run.error());
  auto record = read_turn_record(turn_record_path(folder, turn_id));
  if (!record) return common::fail("turn_files_not_recorded");
  if (find_change(*record, path) == nullptr) return common::fail("turn_file_not_changed");
  auto read = path_policy::project_rooted_read_to_end(root, path);
  if (!read) return common::fail("turn_file_hunk_moved");
  const std::string content(reinterpret_cast<const char*>(read->data()), read->size());
  if (!common::is_valid_utf8(content)) return common::fail("turn_file_hunk_not_text");
  const std::string ending = content.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < content.size();) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (end < content.size() && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  const bool ended = !content.empty() && content.back() == '\n';
  std::vector<std::string> block = after_lines;
  for (auto& line : block) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  const std::size_t expected = after_start == 0 ? 0 : static_cast<std::size_t>(after_start - 1);
  auto found = common::find_nearest_line_block(lines, block, expected);
  if (!found) return common::fail("turn_file_hunk_moved");
  std::vector<std::string> replaced(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(*found));
  replaced.insert(replaced.end(), before_lines.begin(), before_lines.end());
  replaced.insert(replaced.end(), lines.begin() + static_cast<std::ptrdiff_t>(*found + block.size()), lines.end());
  std::string text;
  for (std::size_t i = 0; i < replaced.size(); ++i) {
    if (i > 0) text += ending;
    text += replaced[i];
  }
  if (!replaced.empty() && (content.empty() || ended)) text += ending;
  return path_policy::project_rooted_write(root, path, std::string_view(text));
}

Result<TurnFileVersions> read_turn_file_versions(const std::filesystem::path& support_folder,
                                                 std::string_view chat_id, std::string_view turn_id,
                                                 std::string_view path) {
  const auto folder = turn_undo_folder(support_folder, chat_id);
  auto record = read_turn_record(turn_record_path(folder, turn_id));
  if (!record) return common::fail("turn_files_not_recorded");
  const Change* change = find_change(*record, path);
  if (change == nullptr) return common::fail("turn_file_not_changed");
  TurnFileVersions versions;
  for (auto [entry, slot] : {std::pair{&change->before, &versions.before}, std::pair{&change->after, &versions.after}}) {
    if (!*entry) continue;
    auto text = read_kept_text(folder / "blobs", **entry);
    if (auto* reason = std::get_if<UnreadableText>(&text)) {
      return TurnFileVersions{std::nullopt, std::nullopt, std::string(unreadable_word(*reason))};
    }
    *slot = std::move(std::get<std::string>(text));
  }
  return versions;
}

}  // namespace quillory::turn_undo
