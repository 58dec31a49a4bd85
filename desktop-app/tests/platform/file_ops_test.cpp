#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/detail/file_ops_internal.h"
#include "platform/fault_seam.h"
#include "platform/file_facts.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "platform/std_streams.h"
#include "temp_folder.h"

namespace quillory::platform {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;

class FileOpsTest : public testing::TempFolder {
 protected:
  SysResult<UniqueFd> open(std::string_view name, Access access = Access::read,
                           Disposition disposition = Disposition::open_existing) {
    OpenOptions options;
    options.access = access;
    options.disposition = disposition;
    return open_beneath(root(), name, options);
  }

  std::string read_all(int fd) {
    std::string out;
    std::array<std::byte, 7> chunk{};
    for (;;) {
      auto got = read_some(fd, chunk);
      EXPECT_TRUE(got.has_value());
      if (!got || *got == 0) return out;
      out.append(reinterpret_cast<const char*>(chunk.data()), *got);
    }
  }
};

TEST_F(FileOpsTest, NamesThatAreNotOneComponentAreRefusedBeforeAnyCall) {
  write_text("a", "x");
  fs::create_directory(at("dir"));
  // An armed fault that is still armed afterwards shows the OS was never asked.
  inject_fault(FaultPoint::open, errors::io);
  inject_fault(FaultPoint::create, errors::io);
  for (const std::string& name : {std::string(), std::string("."), std::string(".."),
                                 std::string("dir/a"), std::string("/etc"), std::string("a/"),
                                 std::string("a\0b", 3)}) {
    auto opened = open(name);
    ASSERT_FALSE(opened.has_value()) << name;
    EXPECT_EQ(opened.error().kind(), ErrorClass::invalid_argument) << name;
    EXPECT_EQ(open(name, Access::write, Disposition::create_new).error().kind(),
              ErrorClass::invalid_argument);
    EXPECT_EQ(make_directory_beneath(root(), name, 0700).error().kind(), ErrorClass::invalid_argument);
    EXPECT_EQ(remove_beneath(root(), name, false).error().kind(), ErrorClass::invalid_argument);
    EXPECT_EQ(rename_beneath(root(), "a", root(), name, true).error().kind(), ErrorClass::invalid_argument);
    EXPECT_EQ(read_file_facts_beneath(root(), name).error().kind(), ErrorClass::invalid_argument);
  }
  EXPECT_EQ(open("a").error().code, errors::io);
  EXPECT_EQ(open("b", Access::write, Disposition::create_new).error().code, errors::io);
}

TEST_F(FileOpsTest, FinalSymlinkIsRefusedOrHeldAsItself) {
  write_text("file", "content");
  fs::create_symlink("file", at("link"));

  for (Access access : {Access::read, Access::write, Access::read_write}) {
    auto opened = open("link", access);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind(), ErrorClass::link_refused);
  }
  EXPECT_EQ(open("link", Access::write, Disposition::truncate_existing).error().kind(),
            ErrorClass::link_refused);
  EXPECT_EQ(read_text("file"), "content");

  auto held = open("link", Access::path_only);
  ASSERT_TRUE(held.has_value()) << held.error().text();
  auto facts = read_file_facts(held->get());
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->type, FileType::symlink);
  // The held link cannot be turned into an open of its target either.
  EXPECT_EQ(reopen_fd(held->get(), Access::read).error().kind(), ErrorClass::link_refused);
}

TEST_F(FileOpsTest, FollowedLinksStayBeneathTheFolder) {
  fs::create_directory(at("inner"));
  write_text("outside", "secret");
  write_text("inner/inside", "fine");
  fs::create_symlink("inside", at("inner/to_inside"));
  fs::create_symlink("../outside", at("inner/up"));
  fs::create_symlink(at("outside"), at("inner/absolute"));
  fs::create_directory(at("inner/sub"));
  fs::create_symlink("sub", at("inner/sub_link"));

  auto inner = open_beneath(root(), "inner", OpenOptions{.access = Access::path_only, .kind = EntryKind::directory});
  ASSERT_TRUE(inner.has_value());

  OpenOptions follow;
  follow.follow_final_link = true;
  for (const char* escape : {"up", "absolute"}) {
    auto opened = open_beneath(inner->get(), escape, follow);
    ASSERT_FALSE(opened.has_value()) << escape;
    const auto kind = opened.error().kind();
    EXPECT_TRUE(kind == ErrorClass::cross_device || kind == ErrorClass::link_refused)
        << escape << ": " << error_class_name(kind);
    // Without following, the link is refused outright.
    EXPECT_EQ(open_beneath(inner->get(), escape, OpenOptions{}).error().kind(), ErrorClass::link_refused);
  }

  // A link used as a folder is refused, and a path through it is not one name at all.
  EXPECT_EQ(open_beneath(inner->get(), "sub_link", OpenOptions{.access = Access::path_only, .kind = EntryKind::directory})
                .error()
                .kind(),
            ErrorClass::link_refused);
  EXPECT_EQ(open_beneath(inner->get(), "sub_link", OpenOptions{.kind = EntryKind::directory}).error().kind(),
            ErrorClass::link_refused);
  EXPECT_EQ(open_beneath(inner->get(), "sub_link/x", OpenOptions{}).error().kind(), ErrorClass::invalid_argument);

  auto inside = open_beneath(inner->get(), "to_inside", follow);
  ASSERT_TRUE(inside.has_value()) << inside.error().text();
  EXPECT_EQ(read_all(inside->get()), "fine");
}

TEST_F(FileOpsTest, CreateNewNeverReusesANameOrFollowsADanglingLink) {
  write_text("existing", "old");
  fs::create_symlink("target_that_does_not_exist", at("dangling"));

  EXPECT_EQ(open("existing", Access::write, Disposition::create_new).error().kind(), ErrorClass::exists);
  EXPECT_EQ(open("dangling", Access::write, Disposition::create_new).error().kind(), ErrorClass::exists);
  EXPECT_EQ(open("dangling", Access::write, Disposition::open_or_create).error().kind(),
            ErrorClass::link_refused);
  EXPECT_FALSE(fs::exists(at("target_that_does_not_exist")));
  EXPECT_EQ(read_text("existing"), "old");

  OpenOptions options{.access = Access::write, .disposition = Disposition::create_new, .mode = 0640};
  auto created = open_beneath(root(), "fresh", options);
  ASSERT_TRUE(created.has_value()) << created.error().text();
  auto facts = read_file_facts(created->get());
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->type, FileType::regular);
  EXPECT_EQ(facts->mode & ~0022u, 0640u & ~0022u);  // the umask may take group/other bits
  EXPECT_EQ(facts->owner_uid, current_user_id());
}

TEST_F(FileOpsTest, EntryKindIsEnforced) {
  write_text("file", "x");
  fs::create_directory(at("dir"));
  EXPECT_EQ(open_beneath(root(), "dir", OpenOptions{.kind = EntryKind::non_directory}).error().kind(),
            ErrorClass::is_a_directory);
  EXPECT_EQ(open_beneath(root(), "file", OpenOptions{.kind = EntryKind::directory}).error().kind(),
            ErrorClass::not_a_directory);
  EXPECT_EQ(open("missing").error().kind(), ErrorClass::not_found);
  EXPECT_TRUE(open_beneath(root(), "dir", OpenOptions{.kind = EntryKind::directory}).has_value());
}

TEST_F(FileOpsTest, ReadWriteSeekTruncateRoundTrip) {
  auto fd = open("data", Access::read_write, Disposition::create_new);
  ASSERT_TRUE(fd.has_value());
  ASSERT_TRUE(write_all(fd->get(), bytes_of("hello world")).has_value());
  ASSERT_TRUE(sync_fd(fd->get()).has_value());
  ASSERT_TRUE(sync_data_fd(fd->get()).has_value());
  EXPECT_EQ(seek_fd(fd->get(), 0, 1).value(), 11u);
  EXPECT_EQ(seek_fd(fd->get(), 0, 0).value(), 0u);
  EXPECT_EQ(read_all(fd->get()), "hello world");

  std::array<std::byte, 5> part{};
  ASSERT_EQ(read_some_at(fd->get(), part, 6).value(), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(part.data()), part.size()), "world");

  ASSERT_TRUE(truncate_fd(fd->get(), 5).has_value());
  EXPECT_EQ(seek_fd(fd->get(), 0, 2).value(), 5u);
  EXPECT_EQ(read_text("data"), "hello");
  EXPECT_EQ(seek_fd(fd->get(), 0, 7).error().kind(), ErrorClass::invalid_argument);

  auto appending = open_beneath(root(), "data", OpenOptions{.access = Access::write, .append = true});
  ASSERT_TRUE(appending.has_value());
  ASSERT_TRUE(write_all(appending->get(), bytes_of("!")).has_value());
  EXPECT_EQ(read_text("data"), "hello!");

  auto truncating = open("data", Access::write, Disposition::truncate_existing);
  ASSERT_TRUE(truncating.has_value());
  EXPECT_EQ(read_text("data"), "");
}

TEST_F(FileOpsTest, OpeningAFifoNeverBlocks) {
  ASSERT_EQ(std::system(("mkfifo '" + at("pipe").string() + "'").c_str()), 0);
  // A blocking open would hang here until a writer appeared.
  auto reader = open("pipe", Access::read);
  ASSERT_TRUE(reader.has_value()) << reader.error().text();
  auto facts = read_file_facts(reader->get());
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->type, FileType::fifo);
  reader->reset();
  // With no reader, a write open fails at once instead of waiting for one.
  EXPECT_FALSE(open("pipe", Access::write).has_value());
}

TEST_F(FileOpsTest, APlainFileOpenRefusesFifosAndFolders) {
  ASSERT_EQ(std::system(("mkfifo '" + at("pipe").string() + "'").c_str()), 0);
  write_text("data", "x");
  fs::create_directory(at("dir"));
  OpenOptions plain{.kind = EntryKind::plain_file, .no_block_probe = false};
  EXPECT_EQ(open_beneath(root(), "pipe", plain).error().kind(), ErrorClass::not_supported);
  EXPECT_EQ(open_beneath(root(), "dir", plain).error().kind(), ErrorClass::is_a_directory);
  EXPECT_TRUE(open_beneath(root(), "data", plain).has_value());
  // The program's log: a FIFO planted at its name is refused at once, with or without a reader.
  EXPECT_EQ(open_log_for_append(root(), "pipe").error().kind(), ErrorClass::other) << "no reader: ENXIO";
  auto reader = open("pipe", Access::read);
  ASSERT_TRUE(reader.has_value());
  EXPECT_EQ(open_log_for_append(root(), "pipe").error().kind(), ErrorClass::not_supported);
  EXPECT_TRUE(open_log_for_append(root(), "data").has_value());
}

TEST_F(FileOpsTest, RenameWithAndWithoutReplace) {
  write_text("a", "A");
  write_text("b", "B");
  auto refused = rename_beneath(root(), "a", root(), "b", true);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorClass::exists);
  EXPECT_EQ(read_text("a"), "A");
  EXPECT_EQ(read_text("b"), "B");

  ASSERT_TRUE(rename_beneath(root(), "a", root(), "c", true).has_value());
  EXPECT_FALSE(fs::exists(at("a")));
  EXPECT_EQ(read_text("c"), "A");

  ASSERT_TRUE(rename_beneath(root(), "c", root(), "b", false).has_value());
  EXPECT_EQ(read_text("b"), "A");
  EXPECT_EQ(rename_beneath(root(), "c", root(), "d", false).error().kind(), ErrorClass::not_found);

  fs::create_directory(at("dir"));
  auto dir = open_beneath(root(), "dir", OpenOptions{.access = Access::path_only, .kind = EntryKind::directory});
  ASSERT_TRUE(dir.has_value());
  ASSERT_TRUE(rename_beneath(root(), "b", dir->get(), "moved", true).has_value());
  EXPECT_EQ(read_text("dir/moved"), "A");
}

TEST_F(FileOpsTest, MakeRemoveAndLink) {
  ASSERT_TRUE(make_directory_beneath(root(), "dir", 0700).has_value());
  EXPECT_EQ(make_directory_beneath(root(), "dir", 0700).error().kind(), ErrorClass::exists);
  write_text("dir/inner", "x");
  EXPECT_EQ(remove_beneath(root(), "dir", true).error().kind(), ErrorClass::not_empty);
  EXPECT_EQ(remove_beneath(root(), "dir", false).error().kind(), ErrorClass::is_a_directory);

  auto file = open("original", Access::write, Disposition::create_new);
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(link_fd_beneath(file->get(), root(), "second").has_value());
  EXPECT_EQ(read_file_facts(file->get())->link_count, 2u);
  EXPECT_EQ(link_fd_beneath(file->get(), root(), "second").error().kind(), ErrorClass::exists);
  ASSERT_TRUE(remove_beneath(root(), "second", false).has_value());
  EXPECT_EQ(read_file_facts(file->get())->link_count, 1u);
  EXPECT_EQ(remove_beneath(root(), "second", false).error().kind(), ErrorClass::not_found);
}

TEST_F(FileOpsTest, FinalPathFollowsTheFileAndReportsDeletion) {
  write_text("file", "x");
  write_text("real (deleted)", "y");
  auto held = open("file", Access::path_only);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(final_path(held->get()).value(), fs::canonical(at("file")).string());
  EXPECT_EQ(final_path(root()).value(), fs::canonical(path_).string());

  fs::rename(at("file"), at("renamed"));
  EXPECT_EQ(final_path(held->get()).value(), fs::canonical(at("renamed")).string());

  auto odd = open("real (deleted)", Access::path_only);
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(final_path(odd->get()).value(), fs::canonical(at("real (deleted)")).string());

  fs::remove(at("renamed"));
  EXPECT_EQ(final_path(held->get()).error().kind(), ErrorClass::not_found);
}

TEST_F(FileOpsTest, ReopenDuplicateAndModes) {
  write_text("file", "content");
  auto held = open("file", Access::path_only);
  ASSERT_TRUE(held.has_value());
  // An O_PATH descriptor cannot be read; its reopened copy can.
  auto reading = reopen_fd(held->get(), Access::read);
  ASSERT_TRUE(reading.has_value()) << reading.error().text();
  EXPECT_EQ(read_all(reading->get()), "content");
  auto copy = duplicate_fd(reading->get());
  ASSERT_TRUE(copy.has_value());
  EXPECT_NE(copy->get(), reading->get());

  ASSERT_TRUE(set_mode_fd(held->get(), 0600).has_value());
  EXPECT_EQ(read_file_facts(held->get())->mode, 0600u);
  ASSERT_TRUE(set_mode_fd(reading->get(), 0640).has_value());
  EXPECT_EQ(read_file_facts(held->get())->mode, 0640u);

  fs::create_symlink("file", at("link"));
  auto link = open("link", Access::path_only);
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(set_mode_fd(link->get(), 0600).error().kind(), ErrorClass::not_supported);
  EXPECT_EQ(read_file_facts(held->get())->mode, 0640u);
}

TEST_F(FileOpsTest, ExclusiveLockIsBusyForAnotherOpen) {
  write_text("lock", "");
  auto first = open("lock", Access::read_write);
  auto second = open("lock", Access::read_write);
  ASSERT_TRUE(first.has_value() && second.has_value());
  ASSERT_TRUE(lock_exclusive_no_wait(first->get()).has_value());
  auto busy = lock_exclusive_no_wait(second->get());
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error().kind(), ErrorClass::transient);
  ASSERT_TRUE(unlock(first->get()).has_value());
  EXPECT_TRUE(lock_exclusive_no_wait(second->get()).has_value());
}

}  // namespace
}  // namespace quillory::platform

namespace quillory::platform {
namespace {

// Kernels before 5.6 and some sandboxes have no openat2; the plain openat path must keep the
// same promises about links.
class OpenatFallbackTest : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    detail::set_openat2_unavailable_for_tests(true);
  }
  void TearDown() override {
    detail::set_openat2_unavailable_for_tests(false);
    TempFolder::TearDown();
  }
};

TEST_F(OpenatFallbackTest, LinksAreNeverFollowed) {
  write_text("file", "x");
  fs::create_directory(at("dir"));
  fs::create_symlink("file", at("link"));
  fs::create_symlink("dir", at("dir_link"));
  fs::create_symlink("/", at("absolute"));
  fs::create_symlink("nowhere", at("dangling"));

  EXPECT_EQ(open_beneath(root(), "link", OpenOptions{}).error().kind(), ErrorClass::link_refused);
  EXPECT_EQ(open_beneath(root(), "dir_link", OpenOptions{.access = Access::path_only, .kind = EntryKind::directory})
                .error()
                .kind(),
            ErrorClass::link_refused);
  auto held = open_beneath(root(), "link", OpenOptions{.access = Access::path_only});
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(read_file_facts(held->get())->type, FileType::symlink);

  for (Access access : {Access::read, Access::path_only}) {
    OpenOptions follow{.access = access, .follow_final_link = true};
    EXPECT_EQ(open_beneath(root(), "absolute", follow).error().kind(), ErrorClass::link_refused);
    EXPECT_EQ(open_beneath(root(), "link", follow).error().kind(), ErrorClass::link_refused);
  }
  EXPECT_EQ(open_beneath(root(), "dangling", OpenOptions{.access = Access::write, .disposition = Disposition::create_new})
                .error()
                .kind(),
            ErrorClass::exists);
  EXPECT_FALSE(fs::exists(at("nowhere")));
  EXPECT_TRUE(open_beneath(root(), "file", OpenOptions{.same_volume_only = true}).has_value());
  EXPECT_EQ(open_beneath(root(), "..", OpenOptions{}).error().kind(), ErrorClass::invalid_argument);
}

}  // namespace
}  // namespace quillory::platform

namespace quillory::platform {
namespace {

TEST(CurrentDirectoryTest, MatchesTheProcessCurrentFolder) {
  auto current = current_directory();
  ASSERT_TRUE(current.has_value()) << current.error().text();
  EXPECT_EQ(*current, std::filesystem::current_path().string());
}

}  // namespace
}  // namespace quillory::platform
