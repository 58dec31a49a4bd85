#pragma once
// Deleting, renaming and replacing an entry through the handle that was checked, the bounded
// retries for moments when another program holds a file, the two save-failure messages shown
// to the user, and the clean-ups that remove what a failed operation created.
//
// This platform deletes and renames through a folder and a name, not through the entry's own
// handle. So an entry travels with the folder and name it was opened by, and every delete or
// rename first proves that the name still leads to the held entry (and a rename, afterwards,
// that the new name does); otherwise it fails with "project_handle_identity_changed".

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/classified_error.h"
#include "common/result.h"
#include "platform/file_facts.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace quillory::path_policy {

// An open entry with the folder and name it was opened by (all borrowed).
struct EntryHandle {
  int handle = -1;
  int parent = -1;
  std::string_view name;
};

// A failure with the system error class it came from, when it came from the system. Retries
// decide on the class, never on the text.
using ClassifiedError = common::ClassifiedError;

// What a replace that gave up reports.
struct ReplaceFailure {
  common::ErrorText error;                           // the last error
  std::chrono::nanoseconds elapsed{0};               // first attempt's start to last attempt's end
  std::uint32_t attempts = 0;                        // rename attempts made
  std::optional<platform::ErrorClass> error_class;   // of the last error, when a system error
};

// Removes the entry's name at once. Errors: the system text, "project_handle_identity_changed",
// "project_path_windows_component_invalid" (a reserved device name).
[[nodiscard]] common::Result<void> delete_by_handle(const EntryHandle& entry);

// Renames the entry to `new_name` beneath `target_folder`; without `replace` an existing name
// fails with the system's "exists" text. Errors: "project_path_windows_component_invalid",
// "project_rooted_rename_target_invalid", the system text, "project_handle_identity_changed".
[[nodiscard]] common::Result<void> rename_by_handle(const EntryHandle& entry, int target_folder,
                                                    std::string_view new_name, bool replace);
// The same, with the system error class of a failure.
// `held`: the entry's facts as the caller read them from its handle, spared a second read.
[[nodiscard]] std::expected<void, ClassifiedError> rename_by_handle_classified(
    const EntryHandle& entry, int target_folder, std::string_view new_name, bool replace,
    const platform::FileFacts* held = nullptr);

// Rename without replace, at most 8 attempts; a transient failure after attempt k waits 40*k ms.
// The last failure keeps its system class.
[[nodiscard]] common::ClassifiedResult<void> rename_by_handle_with_retry(const EntryHandle& entry, int target_folder,
                                                               std::string_view new_name);

// Moves a written temporary over `target_name`, retrying transient failures with waits of 20 ms
// doubling to 500 ms for up to 10 seconds. A target found read-only after a blocking failure
// sets `read_only` and ends at once with "project_rooted_replace_read_only".
[[nodiscard]] std::expected<void, ReplaceFailure> replace_by_handle_with_retry(
    const EntryHandle& temporary, int target_folder, std::string_view target_name, bool replace,
    bool& read_only, const platform::FileFacts* held = nullptr);

// A sharing or access refusal that another program may soon lift.
[[nodiscard]] bool is_transient_file_error(std::optional<platform::ErrorClass> error_class);
[[nodiscard]] bool is_transient_file_error(const platform::SystemError& error);
// Transient, or the target already exists.
[[nodiscard]] bool is_replace_blocking_error(std::optional<platform::ErrorClass> error_class);

// True when `name` beneath `folder` is a file without write permission; false on any failure.
[[nodiscard]] bool target_is_read_only(int folder, std::string_view name);

// "<path> is read-only. Make it writable (for example, check it out in Perforce) and try again." + suffix
[[nodiscard]] common::ErrorText read_only_target_error(std::string_view relative_path, std::string_view suffix);
// The blocked-save sentence (with attempts and milliseconds) for a transient failure, else
// "project_rooted_replace_failed:" + path + ":" + error + suffix.
[[nodiscard]] common::ErrorText blocked_save_error(std::string_view relative_path, const ReplaceFailure& failure,
                                                   std::string_view suffix);

// Deletes the temporary; gives code + ":" + path + ":" + detail + the clean-up suffix.
[[nodiscard]] common::ErrorText discard_temporary_by_handle(std::string_view code, std::string_view relative_path,
                                                            std::string_view detail, const EntryHandle& temporary);
// Deletes the temporary; "" on success, else ";temporary_cleanup_failed=" + the delete's error.
[[nodiscard]] std::string delete_temporary_sibling(const EntryHandle& temporary);

// Deletes a just-created file and flushes its folder; gives `error` unchanged when both worked,
// else `error` + ":partial_cleanup=" + (delete error or "ok") + ":parent_sync=" + (flush error or "ok").
[[nodiscard]] common::ErrorText remove_partial_new_file(const EntryHandle& file, common::ErrorText error);
// The same for a just-created folder, with ":directory_cleanup=".
[[nodiscard]] common::ErrorText remove_created_directory(int parent, std::string_view name,
                                                         common::ErrorText error);

// Opens `name` beneath `folder` as itself and deletes it. Errors:
// "project_rooted_cleanup_open_failed:" + system text, or delete_by_handle's.
[[nodiscard]] common::Result<void> delete_entry_by_name_beneath(int folder, std::string_view name);
[[nodiscard]] inline common::Result<void> cleanup_created_entry(int folder, std::string_view name) {
  return delete_entry_by_name_beneath(folder, name);
}

// Closes the lock handle, reopens the lock file and deletes it, unless another holder still
// has it locked. Errors: "project_rooted_lock_cleanup_open_failed:" + system text, or
// delete_by_handle's.
[[nodiscard]] common::Result<void> delete_lock_file_by_name(int folder, std::string_view name,
                                                           platform::UniqueFd lock);
[[nodiscard]] inline common::Result<void> remove_created_lock_file(int folder, std::string_view name,
                                                                  platform::UniqueFd lock) {
  return delete_lock_file_by_name(folder, name, std::move(lock));
}

}  // namespace quillory::path_policy
