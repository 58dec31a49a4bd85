#pragma once
// The operation process journal's files: the folder, the names, and the operations that list,
// open, lock, authenticate, load, publish and remove them. Each file is locked exclusively
// without waiting (flock) from its open to its removal or close; that lock is the only
// exclusion between the reaper, the start-up reconciliation and another instance of the
// program. A file is trusted and removed only while its identity (volume, inode, size, change
// times) is the one read when it was opened, so a file swapped in under the same name is
// neither read as the journal nor deleted.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "path_policy/project_root.h"
#include "platform/unique_fd.h"
#include "stage_host/operation_journal_key.h"
#include "turn_records/operation_journal.h"

namespace quillory::stage_host {

inline constexpr std::string_view kOperationJournalDirectoryName = "generated-world-operation-journals-v1";
inline constexpr std::string_view kOperationJournalPartialPrefix = ".partial-";
inline constexpr std::uint64_t kOperationJournalMaxBytes = 131072;
// The bounded listing of the journal folder.
inline constexpr std::uint64_t kOperationJournalListMaxEntries = 100000;
inline constexpr std::uint64_t kOperationJournalListMaxBytes = 67108864;

// What tells a journal file from one put in its place: the file system's volume id, the
// inode, the size and the modification and change times.
struct JournalFileIdentity {
  std::uint64_t volume_id = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  friend bool operator==(const JournalFileIdentity&, const JournalFileIdentity&) = default;
};

// One open journal file: its name, its identity as read at the open, and the descriptor that
// holds the exclusive lock. Dropping it releases the lock and leaves the file.
struct HeldJournalFile {
  std::string name;
  JournalFileIdentity identity;
  platform::UniqueFd handle;
};

struct OperationJournalEntry {
  std::uint32_t generation = 0;
  std::string name;
};

// The loaded journals of one operation: the held folder, the body of the highest generation,
// and every generation's held file in ascending order.
struct OperationJournalSet {
  path_policy::ProjectRoot directory;
  turn_records::OperationProcessBody body;
  std::vector<HeldJournalFile> files;
};

// Opens the owner-only journal folder beneath the support folder, creating it when missing.
// Errors: "operation_process_support_invalid", "operation_process_journal_directory_authority_invalid".
[[nodiscard]] common::Result<path_policy::ProjectRoot> open_operation_journal_directory(
    const std::filesystem::path& support_folder);

// "<operation id>.<generation>.json"; "operation_process_journal_name_invalid" when the id is
// not a UUID text.
[[nodiscard]] common::Result<std::string> operation_journal_file_name(std::string_view operation_id,
                                                                      std::uint32_t generation);
// The operation id and generation of a journal file name exactly as written (no sign, no
// leading zero, at most 2^32 - 1); "operation_process_journal_name_invalid" otherwise.
[[nodiscard]] common::Result<std::pair<std::string, std::uint32_t>> parse_operation_journal_file_name(
    std::string_view name);
// True for ".partial-<lower-case hyphenated UUID>.json", a publish in progress.
[[nodiscard]] bool is_operation_journal_partial_name(std::string_view name);

// The journals of `operation_id` in ascending generation. Publishes in progress are skipped;
// a folder, a name that is not one plain UTF-8 component, or any other name that is not a
// journal file name fails the listing: "operation_process_journal_name_invalid".
// "operation_process_journal_directory_failed" when the folder cannot be listed.
[[nodiscard]] common::Result<std::vector<OperationJournalEntry>> list_operation_journals(
    const path_policy::ProjectRoot& directory, std::string_view operation_id);

// Opens, locks and reads one journal file. Errors: "operation_process_journal_unavailable"
// (an open failure also writes "operation_process_journal_unavailable:open:<detail>" to
// standard error), "operation_process_journal_locked", "operation_process_journal_type_invalid"
// (over 131,072 bytes), "operation_process_journal_identity_changed".
[[nodiscard]] common::Result<std::pair<HeldJournalFile, std::string>> open_operation_process_journal(
    const path_policy::ProjectRoot& directory, std::string_view name);

// Lists, opens and authenticates every generation of the operation (an unbroken run, the
// highest generation's body kept). On failure everything opened is closed and nothing removed.
// Errors: the listing's and the open's, "operation_process_journal_generation_invalid",
// "operation_process_journal_invalid", "operation_process_journal_authentication_failed".
[[nodiscard]] common::Result<OperationJournalSet> load_operation_process_journals(
    path_policy::ProjectRoot directory, std::string_view operation_id, const OperationJournalKey& key);

// Removes the file while it is still locked and still has its held identity, then closes it.
// "operation_process_journal_remove_failed" otherwise (the file stays).
[[nodiscard]] common::Result<void> remove_operation_journal_file(const path_policy::ProjectRoot& directory,
                                                                 HeldJournalFile file);
// Removes the set's files in ascending generation; the first failure is returned and the
// files after it are closed and stay.
[[nodiscard]] common::Result<void> remove_operation_journal_files(OperationJournalSet set);

// The journal's bytes as stored: compact, members in ascending byte order.
[[nodiscard]] common::Result<std::string> encode_operation_process_journal(
    const turn_records::OperationProcessJournal& journal);

// The writer's last steps: derives the key (creating the secret when needed), signs the body
// (its generation names the file), and publishes it through a ".partial-<uuid>.json"
// temporary renamed without replacing; the published file is read back once and closed.
// Errors: "operation_process_job_root_invalid" (the job root's last component is not the
// operation id), the key's, "operation_process_journal_invalid", "operation_process_journal_too_large",
// the folder's, "operation_process_journal_name_invalid", "operation_process_journal_write_failed",
// "operation_process_journal_publish_failed", and the read-back's.
[[nodiscard]] common::Result<void> write_operation_process_journal(const std::filesystem::path& support_folder,
                                                                   const turn_records::OperationProcessBody& body);

}  // namespace quillory::stage_host
