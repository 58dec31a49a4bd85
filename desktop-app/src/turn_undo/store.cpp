#include "turn_undo/store.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>

#include "common/digest.h"
#include "common/text.h"
#include "diagnostics/product_events.h"
#include "path_policy/remove.h"
#include "path_policy/rooted_read.h"
#include "path_policy/replace_write.h"
#include "path_policy/tree_cleanup.h"
#include "platform/clock.h"
#include "platform/directory_listing.h"
#include "platform/file_ops.h"

namespace quillory::turn_undo {

using common::Result;

namespace {

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void log_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

bool is_lower_hex_name(std::string_view name, std::size_t length) {
  return name.size() == length &&
         std::ranges::all_of(name, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string short_sha256_hex(std::string_view text) { return common::sha256_hex(text).substr(0, 32); }

std::filesystem::path turn_undo_folder(const std::filesystem::path& support_folder, std::string_view chat_id) {
  return support_folder / "turn-undo" / short_sha256_hex(chat_id);
}

std::filesystem::path turn_record_path(const std::filesystem::path& chat_folder, std::string_view turn_id) {
  return chat_folder / "turns" / (short_sha256_hex(turn_id) + ".json");
}

std::filesystem::path reverted_record_path(const std::filesystem::path& chat_folder, std::string_view turn_id) {
  return chat_folder / "reverted" / (short_sha256_hex(turn_id) + ".json");
}

std::shared_ptr<std::mutex> lock_turn_undo_folder(const std::filesystem::path& folder) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::shared_ptr<std::mutex>> registry;
  std::lock_guard guard(registry_mutex);
  auto& slot = registry[folder.lexically_normal().string()];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

Result<void> write_turn_undo_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  auto folder = path_policy::open_project_root(target.parent_path().string());
  if (!folder) return common::fail("turn_undo_write_failed", folder.error().text());
  auto written = path_policy::project_rooted_write(*folder, target.filename().string(), bytes);
  if (!written) return common::fail("turn_undo_write_failed", written.error().text());
  return common::ok();
}

Result<void> write_turn_undo_file(const std::filesystem::path& target, std::string_view bytes) {
  return write_turn_undo_file(target, as_bytes(bytes));
}

Result<void> write_snapshot_file(const std::filesystem::path& target, const TurnUndoSnapshot& snapshot) {
  auto text = snapshot_text(snapshot);
  if (!text) return std::unexpected(text.error());
  return write_turn_undo_file(target, *text);
}

Result<void> write_reverted_record(const std::filesystem::path& chat_folder, std::string_view turn_id,
                                   const Reverted& record) {
  const auto path = reverted_record_path(chat_folder, turn_id);
  if (auto made = create_store_folder(path.parent_path()); !made) return made;
  auto text = reverted_text(record);
  if (!text) return std::unexpected(text.error());
  return write_turn_undo_file(path, *text);
}

Result<void> create_store_folder(const std::filesystem::path& folder) {
  const std::filesystem::path absolute = folder.lexically_normal();
  if (!absolute.is_absolute()) return common::fail("turn_undo_dir_failed", "folder path is not absolute");
  auto current = platform::open_absolute_directory("/");
  if (!current) return common::fail("turn_undo_dir_failed", current.error().text());
  platform::OpenOptions directory;
  directory.access = platform::Access::path_only;
  directory.kind = platform::EntryKind::directory;
  for (const auto& part : absolute.relative_path()) {
    const std::string name = part.string();
    if (name.empty()) continue;
    auto next = platform::open_beneath(current->get(), name, directory);
    if (!next && next.error().kind() == platform::ErrorClass::not_found) {
      auto made = platform::make_directory_beneath(current->get(), name, 0700);
      if (!made && made.error().kind() != platform::ErrorClass::exists) {
        return common::fail("turn_undo_dir_failed", made.error().text());
      }
      next = platform::open_beneath(current->get(), name, directory);
    }
    if (!next) return common::fail("turn_undo_dir_failed", next.error().text());
    current = std::move(next);
  }
  return common::ok();
}

bool remove_store_file(const std::filesystem::path& path) {
  auto folder = platform::open_absolute_directory(path.parent_path().string());
  if (!folder) return folder.error().kind() == platform::ErrorClass::not_found;
  auto removed = platform::remove_beneath(folder->get(), path.filename().string(), false);
  return removed || removed.error().kind() == platform::ErrorClass::not_found;
}

std::set<std::string> list_folder_names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  auto opened = platform::open_absolute_directory(folder.string());
  if (!opened) return names;
  auto listed = platform::list_directory(opened->get());
  if (!listed) return names;
  for (auto& entry : *listed) names.insert(std::move(entry.name));
  return names;
}

std::vector<TurnChanges> list_turn_records(const std::filesystem::path& chat_folder) {
  std::vector<TurnChanges> records;
  const auto folder = chat_folder / "turns";
  auto opened = platform::open_absolute_directory(folder.string());
  if (!opened) return records;
  auto listed = platform::list_directory(opened->get());
  if (!listed) return records;
  for (const auto& entry : *listed) {
    if (auto record = read_turn_record(folder / entry.name)) records.push_back(std::move(*record));
  }
  std::ranges::stable_sort(records, [](const TurnChanges& a, const TurnChanges& b) {
    if (a.taken_at_unix_ms != b.taken_at_unix_ms) return a.taken_at_unix_ms < b.taken_at_unix_ms;
    return a.turn < b.turn;
  });
  return records;
}

void prune_turn_records(const std::filesystem::path& chat_folder) {
  const auto records = list_turn_records(chat_folder);
  if (records.size() <= kKeptTurnRecords) return;
  for (std::size_t i = 0; i < records.size() - kKeptTurnRecords; ++i) {
    remove_store_file(turn_record_path(chat_folder, records[i].turn));
  }
}

std::string_view unreadable_word(UnreadableText reason) {
  switch (reason) {
    case UnreadableText::not_kept:
      return "notKept";
    case UnreadableText::binary:
      return "binary";
    case UnreadableText::too_large:
      return "tooLarge";
  }
  return "notKept";
}

std::variant<std::string, UnreadableText> read_kept_text(const std::filesystem::path& blobs_folder,
                                                         const Entry& entry) {
  if (!entry.kept) return UnreadableText::not_kept;
  if (entry.bytes > kLargestShownText) return UnreadableText::too_large;
  auto folder = path_policy::open_project_root(blobs_folder.string());
  if (!folder) return UnreadableText::not_kept;
  auto bytes = path_policy::project_rooted_read_to_end(*folder, entry.sha256);
  if (!bytes) return UnreadableText::not_kept;
  std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (text.find('\0') != std::string::npos || !common::is_valid_utf8(text)) return UnreadableText::binary;
  return text;
}

std::string failure_code(std::string_view error_text) {
  const std::string_view code = error_text.substr(0, error_text.find(':'));
  const bool plain = !code.empty() && code.size() <= 64 && std::ranges::all_of(code, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
  return plain ? std::string(code) : std::string("unrecognized");
}

std::optional<std::int64_t> failure_os_error(std::string_view error_text) {
  constexpr std::string_view marker = "(os error ";
  const auto at = error_text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view number = error_text.substr(at + marker.size());
  number = number.substr(0, number.find(')'));
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  if (number.empty() || number == "-") return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

void report_turn_undo_failure(const std::filesystem::path& support_folder, std::string_view side,
                              std::string_view error_text) {
  nlohmann::json properties = {{"side", side}, {"code", failure_code(error_text)}, {"osError", nullptr}};
  if (auto number = failure_os_error(error_text)) properties["osError"] = *number;
  (void)diagnostics::track_product_event(support_folder / "local-state-v1.sqlite3", "desktop.turn_undo_failed",
                                         properties);
}

void remove_turn_undo_folder(const std::filesystem::path& folder) {
  auto lock = lock_turn_undo_folder(folder);
  std::lock_guard held(*lock);
  auto root = path_policy::open_project_root(folder.string());
  if (!root) {
    if (auto parent = platform::open_absolute_directory(folder.parent_path().string()); parent) {
      platform::OpenOptions probe;
      probe.access = platform::Access::path_only;
      auto there = platform::open_beneath(parent->get(), folder.filename().string(), probe);
      if (!there && there.error().kind() == platform::ErrorClass::not_found) return;
    } else if (parent.error().kind() == platform::ErrorClass::not_found) {
      return;
    }
    log_line("turn_undo_record_not_removed:" + folder.string() + ":" + root.error().text());
    return;
  }
  auto emptied = path_policy::project_rooted_cleanup_tree(*root, path_policy::ScanLimits::unlimited());
  if (!emptied) {
    log_line("turn_undo_record_not_removed:" + folder.string() + ":" + emptied.error().text());
    return;
  }
  auto parent = platform::open_absolute_directory(folder.parent_path().string());
  if (!parent) {
    log_line("turn_undo_record_not_removed:" + folder.string() + ":" + parent.error().text());
    return;
  }
  auto removed = platform::remove_beneath(parent->get(), folder.filename().string(), true);
  if (!removed && removed.error().kind() != platform::ErrorClass::not_found) {
    log_line("turn_undo_record_not_removed:" + folder.string() + ":" + removed.error().text());
  }
}

std::size_t sweep_turn_undo_folders(const std::filesystem::path& support_folder,
                                    const std::vector<std::string>& live_chat_ids,
                                    std::chrono::seconds minimum_age) {
  std::set<std::string> live;
  for (const auto& id : live_chat_ids) live.insert(short_sha256_hex(id));
  const auto base = support_folder / "turn-undo";
  auto folder = platform::open_absolute_directory(base.string());
  if (!folder) return 0;
  auto listed = platform::list_directory(folder->get());
  if (!listed) return 0;
  const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  platform::clock().wall_now().time_since_epoch())
                                  .count();
  const std::int64_t age_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(minimum_age).count();
  std::size_t gone = 0;
  for (const auto& entry : *listed) {
    if (!is_lower_hex_name(entry.name, 32) || live.contains(entry.name)) continue;
    if (entry.type != platform::FileType::directory) continue;
    auto facts = platform::read_file_facts_at(folder->get(), entry.name);
    if (!facts || facts->type != platform::FileType::directory) continue;
    if (facts->modified_ns > now_ns || now_ns - facts->modified_ns < age_ns) continue;
    remove_turn_undo_folder(base / entry.name);
    platform::OpenOptions probe;
    probe.access = platform::Access::path_only;
    auto there = platform::open_beneath(folder->get(), entry.name, probe);
    if (!there && there.error().kind() == platform::ErrorClass::not_found) ++gone;
  }
  return gone;
}

// --- capture brackets -------------------------------------------------------------------------

namespace {

struct GameState {
  std::size_t open_brackets = 0;
  bool running = false;
};

struct BracketRecord {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, GameState> games;
};

BracketRecord& bracket_record() {
  static BracketRecord record;
  return record;
}

}  // namespace

std::string game_key(const path_policy::ProjectRoot& root) {
  return path_policy::format_filesystem_identity(root.identity());
}

CaptureBracket& CaptureBracket::operator=(CaptureBracket&& other) noexcept {
  if (this != &other) {
    close();
    game_ = std::exchange(other.game_, std::nullopt);
  }
  return *this;
}

void CaptureBracket::close() {
  if (!game_) return;
  auto& record = bracket_record();
  {
    std::lock_guard guard(record.mutex);
    auto& state = record.games[*game_];
    if (state.open_brackets > 0) --state.open_brackets;
  }
  record.changed.notify_all();
  game_.reset();
}

CaptureBracket open_capture_bracket(const path_policy::ProjectRoot& root) {
  std::string game = game_key(root);
  auto& record = bracket_record();
  std::unique_lock guard(record.mutex);
  record.changed.wait(guard, [&] { return !record.games[game].running; });
  ++record.games[game].open_brackets;
  return CaptureBracket(std::move(game));
}

UndoRun::UndoRun(std::string game, std::shared_ptr<std::mutex> folder_lock)
    : game_(std::move(game)), held_(*folder_lock) {}

UndoRun::~UndoRun() {
  held_.unlock();
  auto& record = bracket_record();
  {
    std::lock_guard guard(record.mutex);
    record.games[game_].running = false;
  }
  record.changed.notify_all();
}

Result<std::unique_ptr<UndoRun>> begin_undo_run(const path_policy::ProjectRoot& root,
                                                const std::filesystem::path& chat_folder) {
  std::string game = game_key(root);
  auto& record = bracket_record();
  {
    std::unique_lock guard(record.mutex);
    for (;;) {
      auto& state = record.games[game];
      if (state.open_brackets > 0) return common::fail("turn_undo_turn_running");
      if (!state.running) break;
      record.changed.wait(guard);
    }
    record.games[game].running = true;
  }
  // The folder lock is taken after the game is marked: a capture of this chat that already
  // holds it finishes first, and no new bracket opens on the game meanwhile.
  return std::make_unique<UndoRun>(std::move(game), lock_turn_undo_folder(chat_folder));
}

}  // namespace quillory::turn_undo
