#include "director/private_state_directories.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "director/director_fixture.h"

namespace quillory::director {
namespace {

namespace fs = std::filesystem;
using platform::ErrorClass;
using testing::error_of;

// An access list granting one more user read access: version 2, then (tag, permissions, id)
// for the owner, the named user, the group, the mask and others.
std::vector<std::uint8_t> extended_access_list() {
  std::vector<std::uint8_t> bytes;
  auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put(2, 4);
  const std::array<std::array<std::uint32_t, 3>, 5> entries{{
      {0x01, 7, 0xffffffff}, {0x02, 5, 4242}, {0x04, 0, 0xffffffff}, {0x10, 5, 0xffffffff}, {0x20, 0, 0xffffffff}}};
  for (const auto& entry : entries) {
    put(entry[0], 2);
    put(entry[1], 2);
    put(entry[2], 4);
  }
  return bytes;
}

bool has_access_list(const fs::path& folder) {
  return ::getxattr(folder.c_str(), "system.posix_acl_access", nullptr, 0) >= 0 ||
         ::getxattr(folder.c_str(), "system.posix_acl_default", nullptr, 0) >= 0;
}

class PrivateStateDirectoriesTest : public testing::DirectorFolder {
 protected:
  fs::path state() const { return base() / "state"; }
  std::string ensure(const std::vector<fs::path>& folders) { return error_of(ensure_private_state_directories(folders)); }
  std::optional<ErrorClass> class_of(const std::vector<fs::path>& folders) {
    auto ensured = ensure_private_state_directories(folders);
    return ensured ? std::nullopt : ensured.error().system_class;
  }
};

TEST_F(PrivateStateDirectoriesTest, FoldersAreMadeOrMadeOwnerOnly) {
  EXPECT_EQ(ensure({}), "<ok>");
  EXPECT_FALSE(fs::exists(state()));

  // Made in order, each beneath the one before.
  ASSERT_EQ(ensure({state(), state() / "a", state() / "a" / "b"}), "<ok>");
  for (const auto& folder : {state(), state() / "a", state() / "a" / "b"}) {
    EXPECT_EQ(permissions_of(folder), fs::perms::owner_all) << folder;
  }

  // A folder others could read is narrowed to its owner; what it holds stays.
  write_file(state() / "open" / "kept.txt", "kept");
  fs::permissions(state() / "open", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read);
  ASSERT_EQ(ensure({state() / "open"}), "<ok>");
  EXPECT_EQ(permissions_of(state() / "open"), fs::perms::owner_all);
  EXPECT_EQ(read_file(state() / "open" / "kept.txt"), "kept");
}

TEST_F(PrivateStateDirectoriesTest, ExtendedAccessListsAreRemoved) {
  fs::create_directories(state() / "shared");
  const auto list = extended_access_list();
  if (::setxattr((state() / "shared").c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0) {
    GTEST_SKIP() << "no access lists on this file system: " << std::strerror(errno);
  }
  ASSERT_EQ(::setxattr((state() / "shared").c_str(), "system.posix_acl_default", list.data(), list.size(), 0), 0);
  ASSERT_TRUE(has_access_list(state() / "shared"));
  ASSERT_EQ(ensure({state() / "shared"}), "<ok>");
  EXPECT_FALSE(has_access_list(state() / "shared"));
  EXPECT_EQ(permissions_of(state() / "shared"), fs::perms::owner_all);
}

TEST_F(PrivateStateDirectoriesTest, WhatIsNotAPlainFolderOfThisUserIsRefused) {
  fs::create_directories(state());
  write_file(state() / "file", "x");
  fs::create_directories(base() / "elsewhere");
  const auto open_folder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
  fs::permissions(base() / "elsewhere", open_folder);
  fs::create_directory_symlink(base() / "elsewhere", state() / "link");
  for (const auto& refused : {state() / "file", state() / "link"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(ensure({refused}), "private-state path exists but is not a directory");
    EXPECT_EQ(class_of({refused}), ErrorClass::invalid_argument);
  }
  // The link's target is never changed.
  EXPECT_EQ(permissions_of(base() / "elsewhere"), open_folder);

  // The first failure ends the list: nothing after it is made.
  EXPECT_EQ(class_of({state() / "missing" / "child", state() / "after"}), ErrorClass::not_found);
  EXPECT_FALSE(fs::exists(state() / "after"));

  // A folder of another user keeps its owner and is refused.
  fs::create_directories(state() / "theirs");
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can hand a folder to another user";
  ASSERT_EQ(::chown((state() / "theirs").c_str(), 4242, 4242), 0);
  fs::permissions(state() / "theirs", open_folder);
  auto single = ensure_private_state_dir(state() / "theirs");
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error().system_class, ErrorClass::access_denied);
  EXPECT_EQ(permissions_of(state() / "theirs"), open_folder);
  EXPECT_EQ(ensure({state() / "theirs"}), "private-state directory is not owner-only");
  EXPECT_EQ(class_of({state() / "theirs"}), ErrorClass::access_denied);
  struct stat facts {};
  ASSERT_EQ(::stat((state() / "theirs").c_str(), &facts), 0);
  EXPECT_EQ(facts.st_uid, 4242u);
}

}  // namespace
}  // namespace quillory::director
