#include "stage_host/operation_journal_files.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <iostream>

#include "common/digest.h"
#include "common/json.h"
#include "common/text.h"
#include "common/uuid.h"
#include "path_policy/authority.h"
#include "path_policy/directory_flush.h"
#include "path_policy/lock_file.h"
#include "path_policy/private_directory.h"
#include "platform/directory_listing.h"
#include "platform/file_facts.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "stage_host/operation_journal_check.h"
#include "stage_host/operation_journal_errors.h"

namespace quillory::stage_host {
namespace {

constexpr std::string_view kJsonSuffix = ".json";
constexpr std::string_view kNameInvalid = "operation_process_journal_name_invalid";
constexpr std::string_view kGenerationInvalid = "operation_process_journal_generation_invalid";

std::unexpected<common::ErrorText> code(std::string_view text) { return common::fail(std::string(text)); }

bool is_uuid_text(std::string_view text) { return common::parse_uuid_loose(text).has_value(); }

JournalFileIdentity identity_of(const platform::FileFacts& facts) {
  return {facts.volume_id, facts.inode, facts.size, facts.modified_ns, facts.changed_ns};
}

// The identity of the regular file `name` beneath the folder, read by name without following a
// link; none for anything else or when it cannot be read.
std::optional<JournalFileIdentity> identity_by_name(const path_policy::ProjectRoot& directory, std::string_view name) {
  auto facts = platform::read_file_facts_beneath(directory.handle(), name);
  if (!facts || facts->type != platform::FileType::regular) return std::nullopt;
  return identity_of(*facts);
}

// Removes `name` only while it is still the file of `identity`; the caller holds its lock.
common::Result<void> remove_if_same(const path_policy::ProjectRoot& directory, std::string_view name,
                                    const JournalFileIdentity& identity) {
  auto now = identity_by_name(directory, name);
  if (!now || *now != identity) return code("operation_process_journal_remove_failed");
  if (!platform::remove_beneath(directory.handle(), name, false)) return code("operation_process_journal_remove_failed");
  (void)path_policy::project_rooted_sync_root(directory);
  return {};
}

}  // namespace

common::Result<path_policy::ProjectRoot> open_operation_journal_directory(const std::filesystem::path& support_folder) {
  auto support = path_policy::open_project_authority(support_folder.string());
  if (!support) return code("operation_process_support_invalid");
  for (bool create : {false, true, false}) {
    auto directory = path_policy::project_rooted_ensure_private_directory(*support, kOperationJournalDirectoryName, create);
    if (directory) return std::move(*directory);
  }
  return code("operation_process_journal_directory_authority_invalid");
}

common::Result<std::string> operation_journal_file_name(std::string_view operation_id, std::uint32_t generation) {
  if (!is_uuid_text(operation_id)) return code(kNameInvalid);
  return std::string(operation_id) + "." + std::to_string(generation) + std::string(kJsonSuffix);
}

common::Result<std::pair<std::string, std::uint32_t>> parse_operation_journal_file_name(std::string_view name) {
  if (name.size() <= kJsonSuffix.size() || !name.ends_with(kJsonSuffix)) return code(kNameInvalid);
  const std::string_view stem = name.substr(0, name.size() - kJsonSuffix.size());
  const std::size_t dot = stem.find('.');
  if (dot == std::string_view::npos) return code(kNameInvalid);
  const std::string_view id = stem.substr(0, dot);
  const std::string_view digits = stem.substr(dot + 1);
  std::uint32_t generation = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), generation);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return code(kNameInvalid);
  auto written = operation_journal_file_name(id, generation);
  if (!written || *written != name) return code(kNameInvalid);
  return std::pair<std::string, std::uint32_t>(std::string(id), generation);
}

bool is_operation_journal_partial_name(std::string_view name) {
  if (!name.starts_with(kOperationJournalPartialPrefix) || !name.ends_with(kJsonSuffix)) return false;
  const std::string_view middle = name.substr(kOperationJournalPartialPrefix.size(),
                                              name.size() - kOperationJournalPartialPrefix.size() - kJsonSuffix.size());
  return common::is_lower_hyphenated_uuid_v4(middle);
}

common::Result<std::vector<OperationJournalEntry>> list_operation_journals(const path_policy::ProjectRoot& directory,
                                                                           std::string_view operation_id) {
  auto entries = platform::list_directory(directory.handle());
  if (!entries) return code("operation_process_journal_directory_failed");
  std::uint64_t name_bytes = 0;
  for (const auto& entry : *entries) name_bytes += entry.name.size();
  if (entries->size() > kOperationJournalListMaxEntries || name_bytes > kOperationJournalListMaxBytes) {
    return code("operation_process_journal_directory_failed");
  }
  std::vector<OperationJournalEntry> kept;
  for (const auto& entry : *entries) {
    if (entry.type == platform::FileType::directory || !platform::is_single_component(entry.name) ||
        !common::is_valid_utf8(entry.name)) {
      return code(kNameInvalid);
    }
    // A publish in progress: only the start-up reconciliation removes these, and a listing
    // that failed on one would make the reaper defer an operation the publish does not touch.
    if (is_operation_journal_partial_name(entry.name)) continue;
    auto parsed = parse_operation_journal_file_name(entry.name);
    if (!parsed) return std::unexpected(parsed.error());
    if (parsed->first == operation_id) kept.push_back({parsed->second, entry.name});
  }
  std::sort(kept.begin(), kept.end(),
            [](const OperationJournalEntry& a, const OperationJournalEntry& b) { return a.generation < b.generation; });
  return kept;
}

common::Result<std::pair<HeldJournalFile, std::string>> open_operation_process_journal(
    const path_policy::ProjectRoot& directory, std::string_view name) {
  auto handle = path_policy::project_rooted_open_lock(directory, name, false);
  if (!handle) {
    std::cerr << "operation_process_journal_unavailable:open:" << handle.error().text() << '\n';
    return std::unexpected(operation_process_journal_unavailable());
  }
  if (auto locked = platform::lock_exclusive_no_wait(handle->get()); !locked) {
    if (locked.error().kind() == platform::ErrorClass::transient) return code("operation_process_journal_locked");
    return std::unexpected(operation_process_journal_unavailable());
  }
  auto before = identity_by_name(directory, name);
  if (!before) return std::unexpected(operation_process_journal_unavailable());
  auto facts = platform::read_file_facts(handle->get());
  if (!facts) return std::unexpected(operation_process_journal_unavailable());
  if (facts->volume_id != before->volume_id || facts->inode != before->inode) {
    return std::unexpected(operation_process_journal_identity_changed());
  }
  if (facts->size > kOperationJournalMaxBytes) return code("operation_process_journal_type_invalid");
  std::string probe(static_cast<std::size_t>(kOperationJournalMaxBytes + 1), '\0');
  std::size_t filled = 0;
  while (filled < probe.size()) {
    auto got = platform::read_some_at(handle->get(), std::as_writable_bytes(std::span<char>(probe).subspan(filled)), filled);
    if (!got) return std::unexpected(operation_process_journal_unavailable());
    if (*got == 0) break;
    filled += *got;
  }
  if (filled != facts->size) return std::unexpected(operation_process_journal_identity_changed());
  std::string bytes(probe.data(), filled);
  auto after = identity_by_name(directory, name);
  if (!after || *after != *before) return std::unexpected(operation_process_journal_identity_changed());
  HeldJournalFile held{std::string(name), *before, std::move(*handle)};
  return std::pair<HeldJournalFile, std::string>(std::move(held), std::move(bytes));
}

common::Result<OperationJournalSet> load_operation_process_journals(path_policy::ProjectRoot directory,
                                                                    std::string_view operation_id,
                                                                    const OperationJournalKey& key) {
  auto entries = list_operation_journals(directory, operation_id);
  if (!entries) return std::unexpected(entries.error());
  if (entries->empty()) return code(kGenerationInvalid);
  for (std::size_t i = 1; i < entries->size(); ++i) {
    // Equal or wrapped generations are gaps as much as a skipped one.
    if ((*entries)[i - 1].generation == UINT32_MAX || (*entries)[i].generation != (*entries)[i - 1].generation + 1) {
      return code(kGenerationInvalid);
    }
  }
  std::vector<HeldJournalFile> files;
  std::optional<turn_records::OperationProcessBody> body;
  for (const auto& entry : *entries) {
    auto opened = open_operation_process_journal(directory, entry.name);
    if (!opened) return std::unexpected(opened.error());
    auto journal = turn_records::read_operation_process_journal(opened->second);
    if (!journal) return code("operation_process_journal_invalid");
    if (auto authentic = authenticate_operation_process_journal(*journal, key.bytes(), operation_id, entry.generation);
        !authentic) {
      return std::unexpected(authentic.error());
    }
    files.push_back(std::move(opened->first));
    body = std::move(journal->body);
  }
  return OperationJournalSet{std::move(directory), std::move(*body), std::move(files)};
}

common::Result<void> remove_operation_journal_file(const path_policy::ProjectRoot& directory, HeldJournalFile file) {
  // Removed while the lock is still held, so no other holder can take the file between the
  // identity check and the unlink; the lock goes with the descriptor afterwards.
  auto removed = remove_if_same(directory, file.name, file.identity);
  file.handle.reset();
  return removed;
}

common::Result<void> remove_operation_journal_files(OperationJournalSet set) {
  for (auto& file : set.files) {
    if (auto removed = remove_operation_journal_file(set.directory, std::move(file)); !removed) return removed;
  }
  return {};
}

common::Result<std::string> encode_operation_process_journal(const turn_records::OperationProcessJournal& journal) {
  auto body = turn_records::encode_operation_body_canonical(journal.body);
  if (!body) return code("operation_process_journal_invalid");
  std::string text = "{\"body\":" + *body + ",\"recoveryMac\":";
  common::append_json_string(text, journal.recovery_mac);
  text.push_back('}');
  return text;
}

common::Result<void> write_operation_process_journal(const std::filesystem::path& support_folder,
                                                     const turn_records::OperationProcessBody& body) {
  if (std::filesystem::path(body.job_root).filename() != body.operation_id) {
    return code("operation_process_job_root_invalid");
  }
  turn_records::OperationProcessJournal journal;
  journal.body = body;
  {
    auto key = derive_operation_journal_key(support_folder, true);
    if (!key) return std::unexpected(key.error());
    auto mac = operation_process_journal_mac(key->bytes(), body);
    key->wipe();
    if (!mac) return std::unexpected(mac.error());
    journal.recovery_mac = common::hex_lower(*mac);
  }
  auto bytes = encode_operation_process_journal(journal);
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() > kOperationJournalMaxBytes) return code("operation_process_journal_too_large");
  auto directory = open_operation_journal_directory(support_folder);
  if (!directory) return std::unexpected(directory.error());
  auto name = operation_journal_file_name(body.operation_id, body.journal_generation);
  if (!name) return std::unexpected(name.error());

  const std::string temporary =
      std::string(kOperationJournalPartialPrefix) + common::new_uuid_v4_for_name() + std::string(kJsonSuffix);
  {
    auto file = path_policy::project_rooted_open_lock(*directory, temporary, true);
    if (!file) return code("operation_process_journal_write_failed");
    const bool written = platform::write_all(file->get(), std::as_bytes(std::span<const char>(*bytes))).has_value() &&
                         platform::sync_fd(file->get()).has_value();
    if (!written) {
      file->reset();
      (void)platform::remove_beneath(directory->handle(), temporary, false);
      return code("operation_process_journal_write_failed");
    }
  }
  auto before = identity_by_name(*directory, temporary);
  auto renamed = platform::rename_beneath(directory->handle(), temporary, directory->handle(), *name, true);
  auto after = renamed ? identity_by_name(*directory, *name) : std::nullopt;
  if (!renamed || !before || !after || after->volume_id != before->volume_id || after->inode != before->inode) {
    if (!renamed) {
      if (auto leftover = open_operation_process_journal(*directory, temporary)) {
        (void)remove_operation_journal_file(*directory, std::move(leftover->first));
      }
    }
    return code("operation_process_journal_publish_failed");
  }
  if (auto synced = path_policy::project_rooted_sync_root(*directory); !synced) {
    return code("operation_process_journal_publish_failed");
  }
  auto proved = open_operation_process_journal(*directory, *name);
  if (!proved) return std::unexpected(proved.error());
  return {};
}

}  // namespace quillory::stage_host
