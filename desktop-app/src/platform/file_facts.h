#pragma once
// Facts about an open file and its volume. The identity is (volume_id, inode); volume_id is
// the file system's f_fsid (stable across reboots, unlike st_dev on btrfs, dm and USB disks),
// or st_dev where f_fsid is zero.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system_error.h"

namespace quillory::platform {

enum class FileType { regular, directory, symlink, fifo, socket, char_device, block_device, unknown };

struct FileFacts {
  std::uint64_t volume_id = 0;
  std::uint64_t inode = 0;
  std::uint64_t link_count = 0;
  std::uint64_t size = 0;
  FileType type = FileType::unknown;
  std::uint32_t mode = 0;  // permission bits 07777
  std::uint32_t owner_uid = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::int64_t accessed_ns = 0;
  std::int64_t born_ns = 0;  // 0 when the file system does not record it
  std::uint64_t device_id = 0;  // st_dev as the kernel reports it now (not stable across reboots)
  std::uint32_t owner_gid = 0;
};

// statx of the descriptor itself (O_PATH descriptors included, a held symlink stays a symlink).
SysResult<FileFacts> read_file_facts(int fd);
// As read_file_facts, for walks that read many entries of one volume: where fd lies on the
// device of `known` (facts read earlier), the volume id is taken from `known` instead of
// asking the file system again.
SysResult<FileFacts> read_file_facts_on_volume(int fd, const FileFacts& known);
// Facts of one component beneath dirfd without following a final link (lstat-like).
SysResult<FileFacts> read_file_facts_beneath(int dirfd, std::string_view name);
// The same facts read by name in one call, without opening the entry: a final link is
// described, not followed, and no automount is triggered. With `known` (facts read earlier),
// an entry on its device takes its volume id as read_file_facts_on_volume does. The lookup
// counts as an open at the fault seam, since it stands in for one.
SysResult<FileFacts> read_file_facts_at(int dirfd, std::string_view name, const FileFacts* known = nullptr);

struct VolumeFacts {
  std::string file_system_name;  // "ext4", "tmpfs", "nfs", "vfat", ... ("unknown" for other magics)
  std::string drive_kind;        // "network", "ramdisk" or "fixed"
  bool lenient_identity = false; // network and FAT-family file systems: an inode change is not a replacement
  bool enforces_modes = true;    // false for vfat, exfat, fuseblk
  std::uint64_t volume_id = 0;
  std::uint64_t magic = 0;       // the raw f_type
};

SysResult<VolumeFacts> read_volume_facts(int fd);

}  // namespace quillory::platform
