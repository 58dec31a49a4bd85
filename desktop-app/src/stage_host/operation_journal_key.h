#pragma once
// The key of the operation process journals. What lies on disk is only the journal secret: 32
// random bytes in an owner-only file of the support folder, made once by the first journal
// write. The key is derived from it for each piece of work and wiped afterwards, so a journal
// written under another secret (another installation, a lost secret file) fails to
// authenticate.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "common/result.h"
#include "path_policy/project_root.h"
#include "runtime/secret_bytes.h"

namespace quillory::stage_host {

inline constexpr std::string_view kOperationJournalSecretName = "operation-journal-secret.v1";
inline constexpr std::size_t kOperationJournalSecretSize = 32;
// The fixed label the key is derived under: 41 ASCII characters, the same in every build that
// must read the same journals.
inline constexpr std::string_view kOperationJournalKeyLabel = "quillory.operation-process-journal-key.v1";
static_assert(kOperationJournalKeyLabel.size() == 41);

// 32 bytes, held only in wiped memory.
class OperationJournalKey {
 public:
  explicit OperationJournalKey(runtime::SecretBytes bytes) : bytes_(std::move(bytes)) {}
  [[nodiscard]] std::span<const std::uint8_t> bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(bytes_.view().data()), bytes_.size()};
  }
  void wipe() { bytes_.wipe(); }

 private:
  runtime::SecretBytes bytes_;
};

// The 32-byte secret of the held support folder: the file must exist, be owner-only with one
// name, and hold exactly 32 bytes. Errors name no detail ("operation_journal_secret_missing",
// "operation_journal_secret_invalid"); only the key derivation reads them.
[[nodiscard]] common::Result<runtime::SecretBytes> read_operation_journal_secret(const path_policy::ProjectRoot& support);

// The journal key of the support folder at `support_folder` (canonical absolute path).
// Errors: "operation_process_support_invalid", and
// "operation_process_journal_key_unavailable:" + "secret_missing" (no readable secret and no
// creation allowed), "secret_unwritable" (a new secret could not be written, flushed or
// published), "secret_lost" (a secret exists but cannot be read).
//
// A new secret is written to an owner-only temporary, flushed, renamed to its name without
// replacing anything, and the folder flushed: a crash never leaves a short secret, and a racing
// creator that loses the rename reads the winner's file. A secret that is present but invalid
// is moved aside and replaced only while no journal exists (nothing it authenticated can be
// lost); otherwise the answer is "secret_lost".
[[nodiscard]] common::Result<OperationJournalKey> derive_operation_journal_key(const std::filesystem::path& support_folder,
                                                                              bool allow_creation);

}  // namespace quillory::stage_host
