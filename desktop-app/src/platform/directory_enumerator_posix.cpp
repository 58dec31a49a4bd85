#include <dirent.h>
#include <sys/types.h>

#include <cstring>

#include "platform/detail/posix_call.h"
#include "platform/directory_enumerator.h"

namespace quillory::platform {

namespace {

// The fixed part of a getdents64 record: d_ino (8 bytes), d_off (8), d_reclen (2), d_type (1),
// then the NUL-terminated name.
constexpr std::size_t reclen_offset = 16;
constexpr std::size_t type_offset = 18;
constexpr std::size_t name_offset = 19;

FileType type_of_dirent(unsigned char d_type) {
  switch (d_type) {
    case DT_REG:
      return FileType::regular;
    case DT_DIR:
      return FileType::directory;
    case DT_LNK:
      return FileType::symlink;
    case DT_FIFO:
      return FileType::fifo;
    case DT_SOCK:
      return FileType::socket;
    case DT_CHR:
      return FileType::char_device;
    case DT_BLK:
      return FileType::block_device;
    default:
      return FileType::unknown;
  }
}

}  // namespace

std::string ListingError::text() const { return system ? system->text() : std::string("directory record invalid"); }

std::optional<ParsedRecord> parse_directory_record(std::span<const std::byte> valid, std::size_t position) {
  const std::size_t size = valid.size();
  if (position % 8 != 0 || position > size || size - position < name_offset) return std::nullopt;
  std::uint16_t reclen = 0;
  std::memcpy(&reclen, valid.data() + position + reclen_offset, sizeof(reclen));
  if (reclen <= name_offset || reclen > size - position) return std::nullopt;
  const auto* name = reinterpret_cast<const char*>(valid.data() + position + name_offset);
  const std::size_t name_room = reclen - name_offset;
  const void* nul = std::memchr(name, '\0', name_room);
  if (nul == nullptr) return std::nullopt;
  const std::size_t name_length = static_cast<std::size_t>(static_cast<const char*>(nul) - name);
  if (name_length == 0) return std::nullopt;

  ParsedRecord parsed;
  std::memcpy(&parsed.record.inode, valid.data() + position, sizeof(parsed.record.inode));
  parsed.record.type = type_of_dirent(static_cast<unsigned char>(valid[position + type_offset]));
  parsed.record.name.assign(name, name_length);
  const std::size_t next = position + reclen;
  if (next < size) parsed.next = next;
  return parsed;
}

DirectoryEnumerator::DirectoryEnumerator(UniqueFd listing)
    : listing_(std::move(listing)), buffer_(new std::byte[buffer_size]) {
  std::memset(buffer_.get(), 0, buffer_size);
}

DirectoryEnumerator::DirectoryEnumerator(DirectoryEnumerator&&) noexcept = default;
DirectoryEnumerator& DirectoryEnumerator::operator=(DirectoryEnumerator&&) noexcept = default;
DirectoryEnumerator::~DirectoryEnumerator() = default;

void DirectoryEnumerator::close() {
  finished_ = true;
  position_.reset();
  listing_.reset();
  buffer_.reset();
}

std::expected<std::optional<DirectoryRecord>, ListingError> DirectoryEnumerator::next() {
  for (;;) {
    if (finished_) return std::nullopt;
    if (position_) {
      auto parsed = parse_directory_record({buffer_.get(), valid_length_}, *position_);
      if (!parsed) {
        close();
        return std::unexpected(ListingError{});
      }
      position_ = parsed->next;
      const std::string& name = parsed->record.name;
      if (name == "." || name == "..") continue;
      return std::optional<DirectoryRecord>(std::move(parsed->record));
    }
    const int fd = listing_.get();
    std::byte* buffer = buffer_.get();
    auto got =
        detail::retry_call(FaultPoint::list_directory, {}, {}, [&] { return ::getdents64(fd, buffer, buffer_size); });
    if (!got) {
      const SystemError error = got.error();
      close();
      return std::unexpected(ListingError{error});
    }
    if (*got <= 0) {
      close();
      return std::nullopt;
    }
    valid_length_ = static_cast<std::size_t>(*got);
    position_ = 0;
  }
}

}  // namespace quillory::platform
