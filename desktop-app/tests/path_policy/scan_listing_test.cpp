// The listing primitive: records are read one buffer at a time and every record is checked
// against the bytes the kernel returned before it is used.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <vector>

#include "path_policy/rooted_open.h"
#include "path_policy/tree_walk.h"
#include "platform/directory_enumerator.h"
#include "platform/directory_listing.h"
#include "platform/fault_seam.h"
#include "scan_fixture.h"

namespace quillory::path_policy {
namespace {

using namespace scan_testing;
using platform::parse_directory_record;

// Appends one record in the getdents64 layout: inode (8 bytes), offset (8), record length (2),
// type (1), the name and its NUL, padded to a multiple of 8 unless `reclen` overrides it.
void append_record(std::vector<std::byte>& buffer, std::string_view name, int reclen = -1, bool nul = true) {
  const std::size_t natural = (19 + name.size() + (nul ? 1 : 0) + 7) / 8 * 8;
  const std::size_t start = buffer.size();
  buffer.resize(start + natural);
  const std::uint64_t inode = 42;
  std::memcpy(buffer.data() + start, &inode, 8);
  const auto length = static_cast<std::uint16_t>(reclen < 0 ? natural : reclen);
  std::memcpy(buffer.data() + start + 16, &length, 2);
  buffer[start + 18] = std::byte{8};  // a regular file
  std::memcpy(buffer.data() + start + 19, name.data(), name.size());
  if (!nul) std::memset(buffer.data() + start + 19 + name.size(), 'x', natural - 19 - name.size());
}

TEST(ScanListingRecords, AWellFormedBufferIsReadRecordByRecord) {
  std::vector<std::byte> buffer;
  append_record(buffer, ".");
  append_record(buffer, "a-longer-name.txt");
  auto first = parse_directory_record(buffer, 0);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->record.name, ".");
  ASSERT_TRUE(first->next.has_value());
  auto second = parse_directory_record(buffer, *first->next);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->record.name, "a-longer-name.txt");
  EXPECT_EQ(second->record.inode, 42u);
  EXPECT_EQ(second->record.type, platform::FileType::regular);
  EXPECT_FALSE(second->next.has_value());
}

TEST(ScanListingRecords, MalformedRecordsAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::byte> buffer;
    std::size_t position;
  };
  std::vector<Case> cases;
  {
    std::vector<std::byte> b;
    append_record(b, "name", 512);  // claims more bytes than were returned
    cases.push_back({"record past the end", b, 0});
  }
  {
    std::vector<std::byte> b;
    append_record(b, "name", -1, /*nul=*/false);
    cases.push_back({"name without its end", b, 0});
  }
  {
    std::vector<std::byte> b;
    append_record(b, "name", 16);  // shorter than the fixed part
    cases.push_back({"record too short", b, 0});
  }
  {
    std::vector<std::byte> b;
    append_record(b, "");
    cases.push_back({"empty name", b, 0});
  }
  {
    std::vector<std::byte> b;
    append_record(b, "name");
    append_record(b, "next");
    cases.push_back({"misaligned position", b, 4});
  }
  {
    std::vector<std::byte> b;
    append_record(b, "name");
    b.resize(12);
    cases.push_back({"fixed part cut off", b, 0});
  }
  for (const auto& c : cases) EXPECT_FALSE(parse_directory_record(c.buffer, c.position).has_value()) << c.what;
}

class ScanListing : public ScanFolder {};

TEST_F(ScanListing, AnEnumeratorReadsALargeFolderThroughItsBufferAndThenStaysEnded) {
  std::set<std::string> written;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "entry-with-a-name-long-enough-to-need-several-buffers-" + std::to_string(i);
    write_file(name, "");
    written.insert(name);
  }
  auto listing = open_beneath_handle(root().handle(), ".", directory_open_options());
  ASSERT_TRUE(listing.has_value());
  auto enumerator = new_directory_enumerator(std::move(*listing));
  std::set<std::string> seen;
  for (;;) {
    auto record = next_directory_record(enumerator);
    ASSERT_TRUE(record.has_value()) << record.error().text();
    if (!record->has_value()) break;
    seen.insert((*record)->name);
  }
  EXPECT_EQ(seen, written);
  auto after = next_directory_record(enumerator);
  ASSERT_TRUE(after.has_value());
  EXPECT_FALSE(after->has_value());
  EXPECT_EQ(platform::list_directory(root().handle())->size(), 3000u);
}

TEST_F(ScanListing, AFailedQueryEndsTheListingWithTheSystemText) {
  write_file("a", "");
  platform::ScopedFaults faults;
  platform::inject_fault(platform::FaultPoint::list_directory, platform::errors::io);
  auto listing = open_beneath_handle(root().handle(), ".", directory_open_options());
  ASSERT_TRUE(listing.has_value());
  auto enumerator = new_directory_enumerator(std::move(*listing));
  auto record = next_directory_record(enumerator);
  ASSERT_FALSE(record.has_value());
  EXPECT_EQ(record.error().text(), "Input/output error (os error 5)");
  EXPECT_FALSE(record.error().invalid_record());
  EXPECT_EQ(platform::ListingError{}.text(), "directory record invalid");
  auto after = next_directory_record(enumerator);
  ASSERT_TRUE(after.has_value());
  EXPECT_FALSE(after->has_value());
}

}  // namespace
}  // namespace quillory::path_policy
