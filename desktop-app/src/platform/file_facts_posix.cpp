#include "platform/file_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/detail/fault_check.h"
#include "platform/detail/file_ops_internal.h"
#include "platform/detail/posix_call.h"
#include "platform/file_ops.h"

namespace quillory::platform {

using detail::fail_with;
using detail::retry_call_unchecked;

namespace {

std::int64_t to_ns(const struct statx_timestamp& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

SysResult<struct statfs> statfs_fd(int fd) {
  struct statfs sf {};
  auto done = retry_call_unchecked([&] { return ::fstatfs(fd, &sf); });
  if (!done) return std::unexpected(done.error());
  return sf;
}

// f_fsid is derived from the file system's UUID on most local file systems, so unlike st_dev
// it survives reboots, device-mapper renumbering and USB re-plugging.
std::uint64_t volume_id_of(const struct statfs& sf, std::uint64_t device) {
  std::uint32_t halves[2];
  static_assert(sizeof(halves) == sizeof(sf.f_fsid));
  std::memcpy(halves, &sf.f_fsid, sizeof(halves));
  const std::uint64_t fsid = static_cast<std::uint64_t>(halves[0]) |
                             (static_cast<std::uint64_t>(halves[1]) << 32);
  return fsid != 0 ? fsid : device;
}

SysResult<struct statx> statx_fd(int fd, unsigned int mask) {
  struct statx sx {};
  auto done = retry_call_unchecked(
      [&] { return ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, mask, &sx); });
  if (!done) return std::unexpected(done.error());
  return sx;
}

constexpr unsigned int facts_mask = STATX_BASIC_STATS | STATX_BTIME;

FileFacts facts_of_statx(const struct statx& sx, std::uint64_t volume_id) {
  FileFacts facts;
  facts.device_id = static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
  facts.volume_id = volume_id;
  facts.inode = sx.stx_ino;
  facts.link_count = sx.stx_nlink;
  facts.size = sx.stx_size;
  facts.type = detail::file_type_of_mode(sx.stx_mode);
  facts.mode = sx.stx_mode & 07777;
  facts.owner_uid = sx.stx_uid;
  facts.owner_gid = sx.stx_gid;
  facts.modified_ns = to_ns(sx.stx_mtime);
  facts.changed_ns = to_ns(sx.stx_ctime);
  facts.accessed_ns = to_ns(sx.stx_atime);
  facts.born_ns = (sx.stx_mask & STATX_BTIME) != 0 ? to_ns(sx.stx_btime) : 0;
  return facts;
}

std::uint64_t device_of(const struct statx& sx) {
  return static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
}

// With `known`, a descriptor on known->device_id takes known->volume_id without a statfs: one
// mounted file system (one btrfs subvolume) has one device number and one fsid.
SysResult<FileFacts> facts_of(int fd, const FileFacts* known = nullptr) {
  auto sx = statx_fd(fd, facts_mask);
  if (!sx) return std::unexpected(sx.error());
  const std::uint64_t device = device_of(*sx);
  if (known != nullptr && known->device_id == device) return facts_of_statx(*sx, known->volume_id);
  auto sf = statfs_fd(fd);
  if (!sf) return std::unexpected(sf.error());
  return facts_of_statx(*sx, volume_id_of(*sf, device));
}

enum class Family { local, ramdisk, network, fat, fuse };

struct KnownFileSystem {
  std::uint64_t magic;
  const char* name;
  Family family;
};

// Magic numbers as the kernel's <linux/magic.h> and the file systems' own sources define them.
constexpr KnownFileSystem kKnownFileSystems[] = {
    {0xEF53, "ext4", Family::local},  // ext2, ext3 and ext4 share one magic
    {0x58465342, "xfs", Family::local},
    {0x9123683E, "btrfs", Family::local},
    {0xF2F52010, "f2fs", Family::local},
    {0x2FC12FC1, "zfs", Family::local},
    {0x794C7630, "overlay", Family::local},
    {0xCA451A4E, "bcachefs", Family::local},
    {0x5346544E, "ntfs", Family::local},  // the classic ntfs driver
    {0x7366746E, "ntfs", Family::local},  // ntfs3
    {0x73717368, "squashfs", Family::local},
    {0x9660, "iso9660", Family::local},
    {0x15013346, "udf", Family::local},
    {0x9FA0, "proc", Family::local},
    {0x62656572, "sysfs", Family::local},
    {0x01021994, "tmpfs", Family::ramdisk},
    {0x858458F6, "ramfs", Family::ramdisk},
    {0x958458F6, "hugetlbfs", Family::ramdisk},
    {0x6969, "nfs", Family::network},
    {0xFF534D42, "cifs", Family::network},
    {0xFE534D42, "smb2", Family::network},
    {0x517B, "smb", Family::network},
    {0x01021997, "9p", Family::network},
    {0x00C36400, "ceph", Family::network},
    {0x5346414F, "afs", Family::network},
    {0x6B414653, "afs", Family::network},
    {0x4D44, "vfat", Family::fat},
    {0x2011BAB0, "exfat", Family::fat},
    {0x65735546, "fuse", Family::fuse},
};

// The mount's type as /proc/self/mountinfo names it (e.g. "fuseblk", "fuse.sshfs"), which
// tells what the magic alone cannot. Empty when it cannot be found.
std::string mount_type_of(int fd) {
  auto sx = statx_fd(fd, STATX_MNT_ID);
  if (!sx || (sx->stx_mask & STATX_MNT_ID) == 0) return {};
  std::ifstream mountinfo("/proc/self/mountinfo");
  const std::string id = std::to_string(sx->stx_mnt_id);
  std::string line;
  while (std::getline(mountinfo, line)) {
    if (line.compare(0, id.size() + 1, id + " ") != 0) continue;
    const auto separator = line.find(" - ");
    if (separator == std::string::npos) return {};
    std::istringstream rest(line.substr(separator + 3));
    std::string type;
    rest >> type;
    return type;
  }
  return {};
}

}  // namespace

SysResult<FileFacts> read_file_facts(int fd) {
  if (auto fault = detail::take_fault(FaultPoint::read_facts)) return fail_with(*fault);
  return facts_of(fd);
}

SysResult<FileFacts> read_file_facts_on_volume(int fd, const FileFacts& known) {
  if (auto fault = detail::take_fault(FaultPoint::read_facts)) return fail_with(*fault);
  return facts_of(fd, &known);
}

SysResult<FileFacts> read_file_facts_beneath(int dirfd, std::string_view name) {
  if (!is_single_component(name)) return fail_with(EINVAL);
  if (auto fault = detail::take_fault(FaultPoint::read_facts, name)) return fail_with(*fault);
  OpenOptions options;
  options.access = Access::path_only;  // with O_NOFOLLOW: a final link is described, not followed
  auto fd = detail::open_beneath_unchecked(dirfd, name, options);
  if (!fd) return std::unexpected(fd.error());
  return facts_of(fd->get());
}

SysResult<FileFacts> read_file_facts_at(int dirfd, std::string_view name, const FileFacts* known) {
  if (!is_single_component(name)) return fail_with(EINVAL);
  if (auto fault = detail::take_fault(FaultPoint::open, name)) return fail_with(*fault);
  char component[NAME_MAX + 1];
  if (name.size() > NAME_MAX) return fail_with(ENAMETOOLONG);
  std::memcpy(component, name.data(), name.size());
  component[name.size()] = '\0';
  struct statx sx {};
  auto done = retry_call_unchecked([&] {
    return ::statx(dirfd, component, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT, facts_mask, &sx);
  });
  if (!done) return std::unexpected(done.error());
  const std::uint64_t device = device_of(sx);
  if (known != nullptr && known->device_id == device) return facts_of_statx(sx, known->volume_id);
  // Another device: its volume id needs the entry itself, held without following a link.
  OpenOptions options;
  options.access = Access::path_only;
  auto fd = detail::open_beneath_unchecked(dirfd, name, options);
  if (!fd) return std::unexpected(fd.error());
  return facts_of(fd->get());
}

SysResult<VolumeFacts> read_volume_facts(int fd) {
  if (auto fault = detail::take_fault(FaultPoint::read_facts)) return fail_with(*fault);
  auto sf = statfs_fd(fd);
  if (!sf) return std::unexpected(sf.error());
  auto sx = statx_fd(fd, STATX_TYPE);
  if (!sx) return std::unexpected(sx.error());

  VolumeFacts facts;
  facts.magic = static_cast<std::uint64_t>(static_cast<std::uint32_t>(sf->f_type));
  facts.volume_id =
      volume_id_of(*sf, static_cast<std::uint64_t>(makedev(sx->stx_dev_major, sx->stx_dev_minor)));

  std::optional<Family> family;
  for (const auto& known : kKnownFileSystems) {
    if (known.magic == facts.magic) {
      facts.file_system_name = known.name;
      family = known.family;
      break;
    }
  }
  if (!family || *family == Family::fuse) {
    const std::string mount_type = mount_type_of(fd);
    if (family && mount_type == "fuseblk") facts.file_system_name = "fuseblk";
    if (!family) facts.file_system_name = mount_type.empty() ? "unknown" : mount_type;
  }

  const Family kind = family.value_or(Family::local);
  facts.drive_kind = kind == Family::network ? "network" : kind == Family::ramdisk ? "ramdisk" : "fixed";
  // An inode change is a replacement only where inode numbers are stable for a file's life.
  facts.lenient_identity = kind == Family::network || kind == Family::fat || kind == Family::fuse;
  facts.enforces_modes = kind != Family::fat && facts.file_system_name != "fuseblk";
  return facts;
}

}  // namespace quillory::platform
