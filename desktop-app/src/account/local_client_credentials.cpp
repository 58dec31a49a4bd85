#include "account/local_client_credentials.h"

#include <array>
#include <cstddef>

#include "platform/file_ops.h"

namespace quillory::account {
namespace {

constexpr std::size_t kMaxCredentialBytes = 64 * 1024;

platform::SysResult<platform::UniqueFd> open_folder(const std::filesystem::path& folder, bool create) {
  auto parent = platform::open_absolute_directory(folder.parent_path().string());
  if (!parent) return std::unexpected(parent.error());
  const std::string name = folder.filename().string();
  if (create) {
    auto made = platform::make_directory_beneath(parent->get(), name, 0700);
    if (!made && made.error().kind() != platform::ErrorClass::exists) return std::unexpected(made.error());
  }
  auto dir = platform::open_beneath(parent->get(), name,
                                    {.access = platform::Access::read, .kind = platform::EntryKind::directory});
  if (!dir) return dir;
  // An older folder made with a wider mode is narrowed to the owner.
  if (create) {
    if (auto narrowed = platform::set_mode_fd(dir->get(), 0700); !narrowed) return std::unexpected(narrowed.error());
  }
  return dir;
}

}  // namespace

std::filesystem::path local_client_credential_folder(const std::filesystem::path& db_path) {
  return db_path.parent_path() / kCredentialFolderName;
}

common::Result<std::optional<runtime::SecretBytes>> read_local_client_credential(const std::filesystem::path& folder,
                                                                                 std::string_view name) {
  auto dir = open_folder(folder, false);
  if (!dir) {
    if (dir.error().kind() == platform::ErrorClass::not_found) return std::optional<runtime::SecretBytes>{};
    return common::fail("local_client_credential_unreadable:" + dir.error().text());
  }
  auto file = platform::open_beneath(dir->get(), name,
                                     {.access = platform::Access::read, .kind = platform::EntryKind::plain_file});
  if (!file) {
    if (file.error().kind() == platform::ErrorClass::not_found) return std::optional<runtime::SecretBytes>{};
    return common::fail("local_client_credential_unreadable:" + file.error().text());
  }
  runtime::SecretBytes value;
  std::array<char, 4096> chunk{};
  for (;;) {
    auto got = platform::read_some(file->get(), std::as_writable_bytes(std::span(chunk)));
    if (!got) {
      runtime::wipe_bytes(chunk);
      return common::fail("local_client_credential_unreadable:" + got.error().text());
    }
    if (*got == 0) break;
    value.append(std::string_view(chunk.data(), *got));
    if (value.size() > kMaxCredentialBytes) {
      runtime::wipe_bytes(chunk);
      return common::fail("local_client_credential_unreadable:too_large");
    }
  }
  runtime::wipe_bytes(chunk);
  return std::optional<runtime::SecretBytes>{std::move(value)};
}

common::Result<void> store_local_client_credential(const std::filesystem::path& folder, std::string_view name,
                                                   std::string_view secret) {
  auto dir = open_folder(folder, true);
  if (!dir) return common::fail("local_client_credential_unwritable:" + dir.error().text());
  auto file = platform::open_beneath(dir->get(), name,
                                     {.access = platform::Access::write,
                                      .disposition = platform::Disposition::open_or_create,
                                      .kind = platform::EntryKind::plain_file,
                                      .mode = 0600});
  if (!file) return common::fail("local_client_credential_unwritable:" + file.error().text());
  auto step = platform::set_mode_fd(file->get(), 0600);
  if (step) step = platform::truncate_fd(file->get(), 0);
  if (step) step = platform::write_all(file->get(), std::as_bytes(std::span(secret.data(), secret.size())));
  if (step) step = platform::sync_fd(file->get());
  if (!step) return common::fail("local_client_credential_unwritable:" + step.error().text());
  return common::ok();
}

common::Result<void> delete_local_client_credential(const std::filesystem::path& folder, std::string_view name) {
  auto dir = open_folder(folder, false);
  if (!dir) {
    if (dir.error().kind() == platform::ErrorClass::not_found) return common::ok();
    return common::fail("local_client_credential_undeletable:" + dir.error().text());
  }
  auto removed = platform::remove_beneath(dir->get(), name, false);
  if (!removed && removed.error().kind() != platform::ErrorClass::not_found) {
    return common::fail("local_client_credential_undeletable:" + removed.error().text());
  }
  return common::ok();
}

}  // namespace quillory::account
