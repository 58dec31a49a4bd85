#include "local_state/detail/files.h"

#include <cstddef>
#include <span>

#include "common/uuid.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "platform/whole_file.h"

namespace quillory::local_state::detail {

namespace {

constexpr std::uint32_t kOwnerOnlyFolder = 0700;
constexpr std::uint32_t kOwnerOnlyFile = 0600;

platform::SysResult<void> tighten_if_looser(int dirfd, const std::string& name, bool must_exist) {
  auto facts = platform::read_file_facts_beneath(dirfd, name);
  if (!facts) {
    if (!must_exist && facts.error().kind() == platform::ErrorClass::not_found) return {};
    return std::unexpected(facts.error());
  }
  if (facts->type != platform::FileType::regular || (facts->mode & 07777) == kOwnerOnlyFile) {
    return {};
  }
  platform::OpenOptions options;
  options.access = platform::Access::path_only;
  options.kind = platform::EntryKind::non_directory;
  auto handle = platform::open_beneath(dirfd, name, options);
  if (!handle) return std::unexpected(handle.error());
  return platform::set_mode_fd(handle->get(), kOwnerOnlyFile);
}

}  // namespace

platform::SysResult<platform::UniqueFd> open_folder(const std::filesystem::path& folder) {
  return platform::open_absolute_directory(folder.native());
}

platform::SysResult<platform::UniqueFd> ensure_folder_chain(const std::filesystem::path& folder) {
  auto opened = open_folder(folder);
  if (opened || opened.error().kind() != platform::ErrorClass::not_found) return opened;
  const std::filesystem::path parent = folder.parent_path();
  const std::string name = folder.filename().native();
  if (parent == folder || name.empty()) return opened;
  auto parent_fd = ensure_folder_chain(parent);
  if (!parent_fd) return parent_fd;
  auto made = platform::make_directory_beneath(parent_fd->get(), name, kOwnerOnlyFolder);
  // Another process creating the same folder at the same moment is no failure.
  if (!made && made.error().kind() != platform::ErrorClass::exists) {
    return std::unexpected(made.error());
  }
  return open_folder(folder);
}

platform::SysResult<void> make_database_files_owner_only(int dirfd, std::string_view name) {
  platform::OpenOptions options;
  options.access = platform::Access::read;
  options.disposition = platform::Disposition::open_or_create;
  options.kind = platform::EntryKind::non_directory;
  options.mode = kOwnerOnlyFile;
  // SQLite gives its journal files the mode of the database file, so a 0600 main file keeps
  // the "-wal" and "-shm" files it creates owner-only too.
  auto created = platform::open_beneath(dirfd, name, options);
  if (!created) return std::unexpected(created.error());
  const std::string main_name(name);
  if (auto tightened = tighten_if_looser(dirfd, main_name, true); !tightened) return tightened;
  for (const char* suffix : {"-wal", "-shm"}) {
    if (auto tightened = tighten_if_looser(dirfd, main_name + suffix, false); !tightened) {
      return tightened;
    }
  }
  return {};
}

std::optional<std::string> read_small_file(int dirfd, std::string_view name,
                                           std::uint64_t max_bytes) {
  auto read = platform::read_file_beneath_up_to(dirfd, name, max_bytes);
  if (!read || read->over_limit) return std::nullopt;
  return std::move(read->bytes);
}

platform::SysResult<void> replace_file_durably(int dirfd, std::string_view name,
                                               std::string_view bytes) {
  const std::string temporary = std::string(name) + ".tmp-" + common::new_uuid_v4();
  platform::OpenOptions options;
  options.access = platform::Access::write;
  options.disposition = platform::Disposition::create_new;
  options.kind = platform::EntryKind::non_directory;
  options.mode = kOwnerOnlyFile;
  auto handle = platform::open_beneath(dirfd, temporary, options);
  if (!handle) return std::unexpected(handle.error());
  auto written = platform::write_all(handle->get(), std::as_bytes(std::span(bytes.data(), bytes.size())));
  if (written) written = platform::sync_fd(handle->get());
  handle->reset();
  if (written) written = platform::rename_beneath(dirfd, temporary, dirfd, name, false);
  if (!written) {
    (void)platform::remove_beneath(dirfd, temporary, false);
    return written;
  }
  // The folder descriptor only names the folder; flushing needs one opened for reading.
  auto folder = platform::reopen_fd(dirfd, platform::Access::read);
  if (!folder) return std::unexpected(folder.error());
  return platform::sync_fd(folder->get());
}

}  // namespace quillory::local_state::detail
