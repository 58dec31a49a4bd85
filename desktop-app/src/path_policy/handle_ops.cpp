#include "path_policy/handle_ops.h"

#include <algorithm>

#include "path_policy/directory_flush.h"
#include "path_policy/handle_checks.h"
#include "path_policy/relative_path.h"
#include "path_policy/rooted_open.h"
#include "platform/clock.h"
#include "platform/file_facts.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"

namespace quillory::path_policy {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view component_invalid = "project_path_windows_component_invalid";
constexpr std::string_view identity_changed = "project_handle_identity_changed";
constexpr std::size_t rename_name_unit_limit = 0x7FFFFFF3;

ClassifiedError system_failure(const platform::SystemError& error) {
  return ClassifiedError{common::ErrorText(error.text()), error.kind()};
}

ClassifiedError code_failure(std::string_view code) {
  return ClassifiedError{common::ErrorText(std::string(code)), std::nullopt};
}

bool same_entry(const platform::FileFacts& a, const platform::FileFacts& b) {
  return a.volume_id == b.volume_id && a.inode == b.inode;
}

// The facts of the held entry (`known` when the caller has read them from its handle, which
// cannot come to hold another file), after proving that its folder still lists it under its name.
std::expected<platform::FileFacts, ClassifiedError> facts_of_named_entry(const EntryHandle& entry,
                                                                         const platform::FileFacts* known) {
  platform::FileFacts held;
  if (known != nullptr) {
    held = *known;
  } else {
    auto read = platform::read_file_facts(entry.handle);
    if (!read) return std::unexpected(system_failure(read.error()));
    held = *read;
  }
  auto named = platform::read_file_facts_at(entry.parent, entry.name, &held);
  if (!named) return std::unexpected(system_failure(named.error()));
  if (!same_entry(held, *named)) return std::unexpected(code_failure(identity_changed));
  return held;
}

std::string outcome_text(const common::Result<void>& step) { return step ? "ok" : step.error().text(); }

}  // namespace

common::Result<void> delete_by_handle(const EntryHandle& entry) {
  if (is_windows_reserved_name(entry.name)) return common::fail(std::string(component_invalid));
  auto facts = facts_of_named_entry(entry, nullptr);
  if (!facts) return std::unexpected(facts.error().error);
  bool directory = facts->type == platform::FileType::directory;
  auto removed = platform::remove_beneath(entry.parent, entry.name, directory);
  if (!removed) return common::fail(removed.error().text());
  return common::ok();
}

std::expected<void, ClassifiedError> rename_by_handle_classified(const EntryHandle& entry, int target_folder,
                                                                 std::string_view new_name, bool replace,
                                                                 const platform::FileFacts* held) {
  if (!check_windows_component_name(new_name, component_invalid) || is_windows_reserved_name(new_name) ||
      is_windows_reserved_name(entry.name)) {
    return std::unexpected(code_failure(component_invalid));
  }
  if (utf16_unit_count(new_name) >= rename_name_unit_limit) {
    return std::unexpected(code_failure("project_rooted_rename_target_invalid"));
  }
  auto before = facts_of_named_entry(entry, held);
  if (!before) return std::unexpected(before.error());
  auto renamed = platform::rename_beneath(entry.parent, entry.name, target_folder, new_name, !replace);
  if (!renamed) return std::unexpected(system_failure(renamed.error()));
  // The name was proven to lead to the entry just before the rename; the new name must lead to
  // it now, or something moved in between and the caller must not trust the outcome.
  auto after = platform::read_file_facts_at(target_folder, new_name, &*before);
  if (!after) return std::unexpected(system_failure(after.error()));
  if (!same_entry(*before, *after)) return std::unexpected(code_failure(identity_changed));
  return {};
}

common::Result<void> rename_by_handle(const EntryHandle& entry, int target_folder, std::string_view new_name,
                                      bool replace) {
  auto renamed = rename_by_handle_classified(entry, target_folder, new_name, replace);
  if (!renamed) return std::unexpected(std::move(renamed.error().error));
  return common::ok();
}

common::ClassifiedResult<void> rename_by_handle_with_retry(const EntryHandle& entry, int target_folder,
                                                           std::string_view new_name) {
  constexpr int max_attempts = 8;
  for (int attempt = 1;; ++attempt) {
    auto renamed = rename_by_handle_classified(entry, target_folder, new_name, false);
    if (renamed) return common::ok();
    if (attempt == max_attempts || !is_transient_file_error(renamed.error().system_class)) {
      return std::unexpected(std::move(renamed.error()));
    }
    platform::clock().sleep_for(40ms * attempt);
  }
}

std::expected<void, ReplaceFailure> replace_by_handle_with_retry(const EntryHandle& temporary, int target_folder,
                                                                 std::string_view target_name, bool replace,
                                                                 bool& read_only, const platform::FileFacts* held) {
  constexpr auto budget = std::chrono::nanoseconds(10s);
  constexpr auto longest_wait = std::chrono::nanoseconds(500ms);
  auto& clock = platform::clock();
  const auto start = clock.now();
  std::chrono::nanoseconds wait = 20ms;
  std::uint32_t attempts = 0;
  while (true) {
    auto renamed = rename_by_handle_classified(temporary, target_folder, target_name, replace, held);
    if (renamed) return {};
    ClassifiedError failure = std::move(renamed.error());
    if (replace && is_replace_blocking_error(failure.system_class) && target_is_read_only(target_folder, target_name)) {
      read_only = true;
      failure = code_failure("project_rooted_replace_read_only");
    }
    ++attempts;
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now() - start);
    if (elapsed < budget && is_transient_file_error(failure.system_class)) {
      clock.sleep_for(std::min(wait, budget - elapsed));
      wait = std::min(wait * 2, longest_wait);
      continue;
    }
    return std::unexpected(ReplaceFailure{std::move(failure.error), elapsed, attempts, failure.system_class});
  }
}

bool is_transient_file_error(std::optional<platform::ErrorClass> error_class) {
  return error_class == platform::ErrorClass::transient || error_class == platform::ErrorClass::access_denied;
}

bool is_transient_file_error(const platform::SystemError& error) { return is_transient_file_error(error.kind()); }

bool is_replace_blocking_error(std::optional<platform::ErrorClass> error_class) {
  return is_transient_file_error(error_class) || error_class == platform::ErrorClass::exists;
}

bool target_is_read_only(int folder, std::string_view name) {
  RelativeOpenOptions options;
  options.access = platform::Access::path_only;
  options.backup_semantics = true;
  options.open_reparse_point = true;
  auto opened = open_beneath_handle(folder, name, options);
  if (!opened) return false;
  auto identity = read_handle_identity(opened->get());
  if (!identity) return false;
  return (identity->attributes & file_attribute_read_only) != 0 &&
         (identity->attributes & file_attribute_directory) == 0;
}

common::ErrorText read_only_target_error(std::string_view relative_path, std::string_view suffix) {
  std::string text = path_display_text(relative_path);
  text.append(" is read-only. Make it writable (for example, check it out in Perforce) and try again.");
  text.append(suffix);
  return common::ErrorText(std::move(text));
}

common::ErrorText blocked_save_error(std::string_view relative_path, const ReplaceFailure& failure,
                                     std::string_view suffix) {
  std::string display = path_display_text(relative_path);
  if (!is_transient_file_error(failure.error_class)) {
    std::string text = "project_rooted_replace_failed:" + display + ":" + failure.error.text();
    text.append(suffix);
    return common::ErrorText(std::move(text));
  }
  auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(failure.elapsed).count();
  std::string text = "The system blocked saving this file. Close anything that has it open, then try again. (";
  text.append(display).append(": ").append(failure.error.text());
  text.append("; tried ").append(std::to_string(failure.attempts));
  text.append(" times over ").append(std::to_string(milliseconds)).append(" ms)");
  text.append(suffix);
  return common::ErrorText(std::move(text));
}

std::string delete_temporary_sibling(const EntryHandle& temporary) {
  auto deleted = delete_by_handle(temporary);
  if (deleted) return {};
  return ";temporary_cleanup_failed=" + deleted.error().text();
}

common::ErrorText discard_temporary_by_handle(std::string_view code, std::string_view relative_path,
                                              std::string_view detail, const EntryHandle& temporary) {
  std::string suffix = delete_temporary_sibling(temporary);
  std::string text(code);
  text.append(":").append(path_display_text(relative_path)).append(":").append(detail).append(suffix);
  return common::ErrorText(std::move(text));
}

common::ErrorText remove_partial_new_file(const EntryHandle& file, common::ErrorText error) {
  auto deleted = delete_by_handle(file);
  auto synced = open_directory_write_handle(file.parent);
  if (deleted && synced) return error;
  error.append(":partial_cleanup=").append(outcome_text(deleted));
  error.append(":parent_sync=").append(outcome_text(synced));
  return error;
}

common::ErrorText remove_created_directory(int parent, std::string_view name, common::ErrorText error) {
  auto deleted = delete_entry_by_name_beneath(parent, name);
  auto synced = open_directory_write_handle(parent);
  if (deleted && synced) return error;
  error.append(":directory_cleanup=").append(outcome_text(deleted));
  error.append(":parent_sync=").append(outcome_text(synced));
  return error;
}

common::Result<void> delete_entry_by_name_beneath(int folder, std::string_view name) {
  if (is_windows_reserved_name(name)) return common::fail(std::string(component_invalid));
  RelativeOpenOptions options;
  options.access = platform::Access::path_only;
  options.backup_semantics = true;
  options.open_reparse_point = true;
  auto opened = open_beneath_handle(folder, name, options);
  if (!opened) return common::fail("project_rooted_cleanup_open_failed", opened.error().text());
  return delete_by_handle(EntryHandle{opened->get(), folder, name});
}

common::Result<void> delete_lock_file_by_name(int folder, std::string_view name, platform::UniqueFd lock) {
  lock.reset();
  if (is_windows_reserved_name(name)) return common::fail(std::string(component_invalid));
  RelativeOpenOptions options;
  options.access = platform::Access::read;
  options.share = 0x1;
  options.backup_semantics = true;
  options.open_reparse_point = true;
  auto opened = open_beneath_handle(folder, name, options);
  if (!opened) return common::fail("project_rooted_lock_cleanup_open_failed", opened.error().text());
  // Share modes do not exist here: taking the lock ourselves is what fails while another
  // holder still uses the lock file, and then the file stays.
  auto locked = platform::lock_exclusive_no_wait(opened->get());
  if (!locked) return common::fail("project_rooted_lock_cleanup_open_failed", locked.error().text());
  return delete_by_handle(EntryHandle{opened->get(), folder, name});
}

}  // namespace quillory::path_policy
