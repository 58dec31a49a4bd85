#include "stage_host/operation_journal_key.h"

#include <array>
#include <cstddef>
#include <string>

#include "common/uuid.h"
#include "path_policy/authority.h"
#include "path_policy/directory_flush.h"
#include "path_policy/lock_file.h"
#include "platform/directory_listing.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "platform/random.h"
#include "stage_host/keyed_digest.h"
#include "stage_host/operation_journal_files.h"

namespace quillory::stage_host {
namespace {

constexpr std::string_view kKeyUnavailable = "operation_process_journal_key_unavailable";

std::unexpected<common::ErrorText> key_unavailable(std::string_view why) { return common::fail(kKeyUnavailable, why); }

// True only when the journal folder is absent or holds no entry at all: then no journal can
// depend on the secret. Anything that cannot be established counts as a journal.
bool no_journal_exists(const path_policy::ProjectRoot& support) {
  platform::OpenOptions options;
  options.access = platform::Access::path_only;
  options.kind = platform::EntryKind::directory;
  auto folder = platform::open_beneath(support.handle(), kOperationJournalDirectoryName, options);
  if (!folder) return folder.error().kind() == platform::ErrorClass::not_found;
  auto entries = platform::list_directory(folder->get());
  return entries && entries->empty();
}

// Writes `secret` to a fresh owner-only temporary, flushes it and gives it the secret's name
// without replacing anything. Answers the rename's failure class when the name was taken.
enum class Publish { done, name_taken, failed };
Publish publish_secret(const path_policy::ProjectRoot& support, const runtime::SecretBytes& secret) {
  const std::string temporary = "." + std::string(kOperationJournalSecretName) + "." + common::new_uuid_v4_for_name() + ".partial";
  auto file = path_policy::project_rooted_open_lock(support, temporary, true);
  if (!file) return Publish::failed;
  const auto* data = reinterpret_cast<const std::byte*>(secret.view().data());
  bool written = platform::write_all(file->get(), {data, secret.size()}).has_value() &&
                 platform::sync_fd(file->get()).has_value();
  file->reset();
  if (written) {
    auto renamed = platform::rename_beneath(support.handle(), temporary, support.handle(), kOperationJournalSecretName, true);
    if (renamed) return Publish::done;
    (void)platform::remove_beneath(support.handle(), temporary, false);
    return renamed.error().kind() == platform::ErrorClass::exists ? Publish::name_taken : Publish::failed;
  }
  (void)platform::remove_beneath(support.handle(), temporary, false);
  return Publish::failed;
}

// Moves an invalid secret out of the way under a name of its own (kept for a person to look at).
bool set_invalid_secret_aside(const path_policy::ProjectRoot& support) {
  const std::string aside = std::string(kOperationJournalSecretName) + ".invalid-" + common::new_uuid_v4_for_name();
  return platform::rename_beneath(support.handle(), kOperationJournalSecretName, support.handle(), aside, true)
      .has_value();
}

OperationJournalKey key_from(const runtime::SecretBytes& secret) {
  const std::span<const std::uint8_t> secret_bytes(reinterpret_cast<const std::uint8_t*>(secret.view().data()),
                                                   secret.size());
  common::Sha256Digest digest = keyed_digest(secret_bytes, kOperationJournalKeyLabel, {std::string_view()});
  runtime::SecretBytes key(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  runtime::wipe_bytes(std::span<char>(reinterpret_cast<char*>(digest.data()), digest.size()));
  return OperationJournalKey(std::move(key));
}

}  // namespace

common::Result<runtime::SecretBytes> read_operation_journal_secret(const path_policy::ProjectRoot& support) {
  auto file = path_policy::project_rooted_open_lock(support, kOperationJournalSecretName, false);
  if (!file) return common::fail("operation_journal_secret_missing");
  std::array<char, kOperationJournalSecretSize + 1> buffer{};
  std::size_t filled = 0;
  // One byte past the secret must meet the end of the file.
  while (filled < buffer.size()) {
    auto got = platform::read_some(file->get(), std::as_writable_bytes(std::span<char>(buffer).subspan(filled)));
    if (!got) {
      runtime::wipe_bytes(buffer);
      return common::fail("operation_journal_secret_invalid");
    }
    if (*got == 0) break;
    filled += *got;
  }
  if (filled != kOperationJournalSecretSize) {
    runtime::wipe_bytes(buffer);
    return common::fail("operation_journal_secret_invalid");
  }
  runtime::SecretBytes secret(std::string_view(buffer.data(), kOperationJournalSecretSize));
  runtime::wipe_bytes(buffer);
  return secret;
}

common::Result<OperationJournalKey> derive_operation_journal_key(const std::filesystem::path& support_folder,
                                                                 bool allow_creation) {
  auto support = path_policy::open_project_authority(support_folder.string());
  if (!support) return common::fail("operation_process_support_invalid");
  auto secret = read_operation_journal_secret(*support);
  if (secret) {
    OperationJournalKey key = key_from(*secret);
    secret->wipe();
    return key;
  }
  if (!allow_creation) return key_unavailable("secret_missing");

  // A secret that exists but does not read is only replaced while nothing depends on it. It is
  // read once more first: another process may have published a whole secret since the first
  // read, and setting that aside would leave the two processes with different keys.
  if (platform::read_file_facts_beneath(support->handle(), kOperationJournalSecretName).has_value()) {
    if (auto published = read_operation_journal_secret(*support)) {
      OperationJournalKey key = key_from(*published);
      published->wipe();
      return key;
    }
    if (!no_journal_exists(*support) || !set_invalid_secret_aside(*support)) return key_unavailable("secret_lost");
  }

  std::array<std::byte, kOperationJournalSecretSize> drawn{};
  if (!platform::fill_random(drawn)) return key_unavailable("secret_unwritable");
  runtime::SecretBytes fresh(std::string_view(reinterpret_cast<const char*>(drawn.data()), drawn.size()));
  runtime::wipe_bytes(std::span<char>(reinterpret_cast<char*>(drawn.data()), drawn.size()));
  switch (publish_secret(*support, fresh)) {
    case Publish::done:
      if (!path_policy::project_rooted_sync_root(*support)) return key_unavailable("secret_unwritable");
      {
        OperationJournalKey key = key_from(fresh);
        fresh.wipe();
        return key;
      }
    case Publish::name_taken:
      break;
    case Publish::failed:
      return key_unavailable("secret_unwritable");
  }
  fresh.wipe();
  // Another writer published first: its secret is the one.
  auto winner = read_operation_journal_secret(*support);
  if (!winner) return key_unavailable("secret_lost");
  OperationJournalKey key = key_from(*winner);
  winner->wipe();
  return key;
}

}  // namespace quillory::stage_host
