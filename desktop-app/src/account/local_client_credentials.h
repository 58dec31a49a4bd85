#pragma once
// The local client's stored credentials (the account session among them) in their owner-only
// file form: one file per entry (0600) in a folder beside the state database (0700). Values
// are read into wiping buffers and never logged.

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "runtime/secret_bytes.h"

namespace quillory::account {

inline constexpr std::string_view kAccountSessionEntry = "account-session";
inline constexpr std::string_view kCredentialFolderName = "local-client-credentials-v1";

// The credential folder of the install whose state database is `db_path`.
[[nodiscard]] std::filesystem::path local_client_credential_folder(const std::filesystem::path& db_path);

// The entry's text, or nothing when absent. Failure: "local_client_credential_unreadable:<detail>".
[[nodiscard]] common::Result<std::optional<runtime::SecretBytes>> read_local_client_credential(
    const std::filesystem::path& folder, std::string_view name);
// Failure: "local_client_credential_unwritable:<detail>".
[[nodiscard]] common::Result<void> store_local_client_credential(const std::filesystem::path& folder,
                                                                 std::string_view name, std::string_view secret);
// An absent entry is no failure. Failure: "local_client_credential_undeletable:<detail>".
[[nodiscard]] common::Result<void> delete_local_client_credential(const std::filesystem::path& folder,
                                                                  std::string_view name);

}  // namespace quillory::account
