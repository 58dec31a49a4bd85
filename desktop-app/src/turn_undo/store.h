#pragma once
// A chat's undo folder under the application-support folder: where each record lies, the
// per-folder lock, the one write of a record or copy, the listing and pruning of turn records,
// reading a kept version as text, the failure report, and removing and sweeping folders. Also
// the process-wide record of open capture brackets, which keeps an undo or revert from running
// on a game while a turn is recording it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "path_policy/project_root.h"
#include "turn_undo/records.h"

namespace quillory::turn_undo {

inline constexpr std::size_t kKeptTurnRecords = 20;
inline constexpr std::uint64_t kLargestShownText = 1048576;

// The first 32 lowercase hex digits of the SHA-256 of the text's bytes.
[[nodiscard]] std::string short_sha256_hex(std::string_view text);
[[nodiscard]] std::filesystem::path turn_undo_folder(const std::filesystem::path& support_folder,
                                                     std::string_view chat_id);
[[nodiscard]] std::filesystem::path turn_record_path(const std::filesystem::path& chat_folder,
                                                     std::string_view turn_id);
[[nodiscard]] std::filesystem::path reverted_record_path(const std::filesystem::path& chat_folder,
                                                         std::string_view turn_id);

// The folder's lock, made on first use and kept for the process's life.
[[nodiscard]] std::shared_ptr<std::mutex> lock_turn_undo_folder(const std::filesystem::path& folder);

// Writes the whole file at `target` (its folder must exist) through the project's one write
// routine: a fresh temporary beside it, flushed, renamed over it. The temporary's name is not a
// digest, so the copy clean-up of a later capture removes one left by a crash.
// Errors: "turn_undo_write_failed:" + the routine's text.
[[nodiscard]] common::Result<void> write_turn_undo_file(const std::filesystem::path& target,
                                                        std::span<const std::uint8_t> bytes);
[[nodiscard]] common::Result<void> write_turn_undo_file(const std::filesystem::path& target, std::string_view bytes);
// Serialises and writes; "turn_undo_record_failed:" when the snapshot cannot be serialised.
[[nodiscard]] common::Result<void> write_snapshot_file(const std::filesystem::path& target,
                                                       const TurnUndoSnapshot& snapshot);
// Makes `<chat_folder>/reverted` and writes the turn's reverted record.
[[nodiscard]] common::Result<void> write_reverted_record(const std::filesystem::path& chat_folder,
                                                         std::string_view turn_id, const Reverted& record);
// Makes `folder` with its missing parents; "turn_undo_dir_failed:" + detail.
[[nodiscard]] common::Result<void> create_store_folder(const std::filesystem::path& folder);
// Removes one file of the store; a missing file is no failure. The result is for tests.
bool remove_store_file(const std::filesystem::path& path);

// Every readable turn record of `<chat_folder>/turns`, oldest first (ties by turn id).
[[nodiscard]] std::vector<TurnChanges> list_turn_records(const std::filesystem::path& chat_folder);
// Keeps the newest 20 turn records.
void prune_turn_records(const std::filesystem::path& chat_folder);

enum class UnreadableText { not_kept, binary, too_large };
[[nodiscard]] std::string_view unreadable_word(UnreadableText reason);
// A kept version as text, or why it cannot be shown. The copy's digest is not checked here.
[[nodiscard]] std::variant<std::string, UnreadableText> read_kept_text(const std::filesystem::path& blobs_folder,
                                                                       const Entry& entry);

// The names in a folder; empty when it cannot be listed.
[[nodiscard]] std::set<std::string> list_folder_names(const std::filesystem::path& folder);

// Records "desktop.turn_undo_failed" with the side, the error's code and its system error number.
void report_turn_undo_failure(const std::filesystem::path& support_folder, std::string_view side,
                              std::string_view error_text);
// The event's properties, apart for tests.
[[nodiscard]] std::string failure_code(std::string_view error_text);
[[nodiscard]] std::optional<std::int64_t> failure_os_error(std::string_view error_text);

// Removes a chat's folder with everything in it, under its lock; failures go to standard error.
void remove_turn_undo_folder(const std::filesystem::path& folder);
// Removes the folders of chats that are gone and that were last changed at least
// `minimum_age` ago; the number of folders gone afterwards.
std::size_t sweep_turn_undo_folders(const std::filesystem::path& support_folder,
                                    const std::vector<std::string>& live_chat_ids,
                                    std::chrono::seconds minimum_age);

// A capture bracket: open from the start-of-turn capture until its owner writes the end-of-turn
// snapshot or drops it. While any bracket is open on a game, undo and revert refuse; a bracket
// opened while one of them runs on the game waits for it.
class CaptureBracket {
 public:
  CaptureBracket() = default;
  explicit CaptureBracket(std::string game) : game_(std::move(game)) {}
  CaptureBracket(CaptureBracket&& other) noexcept : game_(std::exchange(other.game_, std::nullopt)) {}
  CaptureBracket& operator=(CaptureBracket&& other) noexcept;
  CaptureBracket(const CaptureBracket&) = delete;
  CaptureBracket& operator=(const CaptureBracket&) = delete;
  ~CaptureBracket() { close(); }
  void close();
  [[nodiscard]] bool open() const { return game_.has_value(); }

 private:
  std::optional<std::string> game_;
};

// An undo, redo or revert at work on a game, holding the chat folder's lock for its whole run.
class UndoRun {
 public:
  UndoRun(std::string game, std::shared_ptr<std::mutex> folder_lock);
  UndoRun(UndoRun&&) = delete;
  ~UndoRun();

 private:
  std::string game_;
  std::unique_lock<std::mutex> held_;
};

// The key of a game in the bracket record.
[[nodiscard]] std::string game_key(const path_policy::ProjectRoot& root);
// Opens a bracket, waiting while an undo run works on the game.
[[nodiscard]] CaptureBracket open_capture_bracket(const path_policy::ProjectRoot& root);
// Starts a run for the chat folder, or "turn_undo_turn_running" while a bracket is open on the
// game. Waits for another run on the same game.
[[nodiscard]] common::Result<std::unique_ptr<UndoRun>> begin_undo_run(const path_policy::ProjectRoot& root,
                                                                      const std::filesystem::path& chat_folder);

}  // namespace quillory::turn_undo
