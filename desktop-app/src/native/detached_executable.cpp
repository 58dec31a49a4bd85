#include "native/detached_executable.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>

#include "common/digest.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"
#include "platform/path_lookup.h"

namespace quillory::native {

namespace {

constexpr std::string_view kOpenFailed = "native_detached_process_executable_open_failed";
constexpr std::string_view kIdentityUnavailable = "native_detached_process_executable_identity_unavailable";
constexpr std::string_view kIdentityInvalid = "native_detached_process_executable_identity_invalid";
constexpr std::size_t kHashBlock = 65'536;

common::Result<ExecutableFileIdentity> checked_identity(int fd) {
  auto identity = read_file_identity(fd);
  if (!identity) return identity;
  if (!executable_identity_valid(*identity)) return common::fail(std::string(kIdentityInvalid));
  return identity;
}

}  // namespace

bool same_executable_file(const ExecutableFileIdentity& a, const ExecutableFileIdentity& b) {
  return a.volume_serial == b.volume_serial && a.file_id_high == b.file_id_high &&
         a.file_id_low == b.file_id_low && a.size == b.size && a.last_write_time == b.last_write_time;
}

bool executable_identity_valid(const ExecutableFileIdentity& identity) {
  return identity.link_count != 0 && identity.last_write_time != 0 && identity.size >= 1 &&
         identity.size <= kMaxExecutableSize;
}

common::Result<platform::UniqueFd> open_detached_executable(std::string_view path) {
  if (path.empty() || path.front() != '/') return common::fail(std::string(kOpenFailed));
  // The last name is opened as itself: a link is held, not followed, and refused below.
  platform::PathOpenOptions options;
  options.access = platform::Access::path_only;
  auto named = platform::open_path(path, options);
  if (!named) return common::fail(std::string(kOpenFailed));
  auto facts = platform::read_file_facts(named->get());
  if (!facts) return common::fail(std::string(kIdentityUnavailable));
  if (facts->type != platform::FileType::regular || facts->link_count == 0) {
    return common::fail(std::string(kIdentityInvalid));
  }
  auto readable = platform::reopen_fd(named->get(), platform::Access::read);
  if (!readable) return common::fail(std::string(kOpenFailed));
  return std::move(*readable);
}

common::Result<ExecutableFileIdentity> read_file_identity(int fd) {
  auto facts = platform::read_file_facts(fd);
  if (!facts || facts->volume_id == 0 || facts->inode == 0 || facts->modified_ns < 0) {
    return common::fail(std::string(kIdentityUnavailable));
  }
  ExecutableFileIdentity identity;
  identity.volume_serial = facts->volume_id;
  identity.file_id_low = facts->inode;
  identity.size = facts->size;
  identity.last_write_time = static_cast<std::uint64_t>(facts->modified_ns);
  identity.link_count = facts->link_count > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(facts->link_count);
  return identity;
}

common::Result<std::string> hash_detached_executable(int fd) {
  // A fresh open of the same file has its own position, so hashing never moves the held one.
  auto clone = platform::reopen_fd(fd, platform::Access::read);
  if (!clone) return common::fail("native_detached_process_executable_clone_failed");
  if (!platform::seek_fd(clone->get(), 0, 0)) return common::fail("native_detached_process_executable_seek_failed");
  auto first = checked_identity(clone->get());
  if (!first) return std::unexpected(first.error());

  common::Sha256Stream digest;
  std::array<std::byte, kHashBlock> block;
  std::uint64_t total = 0;
  for (;;) {
    auto got = platform::read_some(clone->get(), block);
    if (!got) return common::fail("native_detached_process_executable_read_failed");
    if (*got == 0) break;
    if (total > UINT64_MAX - *got) return common::fail("native_detached_process_executable_size_invalid");
    total += *got;
    if (total > first->size) return common::fail("native_detached_process_executable_changed");
    digest.update(std::span(reinterpret_cast<const std::uint8_t*>(block.data()), *got));
  }
  if (total != first->size) return common::fail("native_detached_process_executable_changed");
  auto last = checked_identity(clone->get());
  if (!last) return std::unexpected(last.error());
  if (!same_executable_file(*first, *last)) return common::fail("native_detached_process_executable_changed");
  return common::hex_lower(digest.finish());
}

common::Result<std::string> executable_machine_name(std::uint16_t machine) {
  if (machine == kMachineX86_64) return std::string("x86_64");
  if (machine == kMachineArm64) return std::string("arm64");
  return common::fail("native_detached_process_executable_machine_invalid");
}

std::string classify_path_drive(std::string_view path) {
  std::filesystem::path folder{std::string(path)};
  if (path.empty() || !folder.is_absolute()) return "other";
  // The nearest folder that exists on the way up carries the volume the path lies on.
  for (;;) {
    if (auto opened = platform::open_absolute_directory(folder.string())) {
      auto volume = platform::read_volume_facts(opened->get());
      return volume ? volume->drive_kind : "other";
    }
    if (!folder.has_relative_path()) return "other";
    folder = folder.parent_path();
  }
}

}  // namespace quillory::native
