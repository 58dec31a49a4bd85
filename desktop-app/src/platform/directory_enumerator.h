#pragma once
// A folder's listing read one record at a time through one 64 KiB buffer (getdents64), so a
// walk holds a bounded amount of memory per folder level however large the folder is. Every
// record the kernel hands back is checked before it is used; a malformed one ends the
// listing with an error instead of being read past the bytes returned.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/file_facts.h"
#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace quillory::platform {

// One listing record: the name as stored on disk, the type the listing reports (unknown where
// the file system leaves it out) and the inode number.
struct DirectoryRecord {
  std::string name;
  FileType type = FileType::unknown;
  std::uint64_t inode = 0;
};

// Why a listing ended early: a failed query (a system error) or a record that breaks the
// record layout, whose text is "directory record invalid".
struct ListingError {
  std::optional<SystemError> system;  // none for a malformed record

  [[nodiscard]] bool invalid_record() const { return !system.has_value(); }
  [[nodiscard]] std::string text() const;
};

// The outcome of checking the record at `position` of one query's valid bytes: the record and
// the position of the next one (none after the last record of these bytes).
struct ParsedRecord {
  DirectoryRecord record;
  std::optional<std::size_t> next;
};

// Checks and reads the record at `position`: 8-byte aligned, the fixed part, the name and its
// terminating NUL all inside `valid`, a record length that covers them. Nothing on failure.
[[nodiscard]] std::optional<ParsedRecord> parse_directory_record(std::span<const std::byte> valid,
                                                                 std::size_t position);

class DirectoryEnumerator {
 public:
  static constexpr std::size_t buffer_size = 65536;

  // Takes over `listing`, a descriptor of the folder opened for reading (not path-only). The
  // buffer is allocated here and freed with the enumerator.
  explicit DirectoryEnumerator(UniqueFd listing);
  DirectoryEnumerator(DirectoryEnumerator&&) noexcept;
  DirectoryEnumerator& operator=(DirectoryEnumerator&&) noexcept;
  ~DirectoryEnumerator();

  // The next record ("." and ".." are never returned), none at the end of the listing, or the
  // error that ended it. After the end or an error every later call answers none.
  [[nodiscard]] std::expected<std::optional<DirectoryRecord>, ListingError> next();

  [[nodiscard]] int handle() const { return listing_.get(); }
  // Closes the listing descriptor and frees the buffer; next() then answers none.
  void close();

 private:
  UniqueFd listing_;
  std::unique_ptr<std::byte[]> buffer_;
  std::size_t valid_length_ = 0;
  std::optional<std::size_t> position_;  // the pending record, if any
  bool finished_ = false;
};

}  // namespace quillory::platform
