#include "path_policy/remove.h"

#include <functional>

#include "path_policy/handle_checks.h"
#include "primitives_fixture.h"

namespace quillory::path_policy {
namespace {

using namespace primitives_testing;
using platform::FaultPoint;
namespace errors = platform::errors;

class Remove : public PrimitivesFolder {
 protected:
  // The identity of an entry, opened as itself (reserved device names too).
  FilesystemIdentity identity_of(std::string_view relative) const {
    auto dir = open_folder(fs::path(relative).parent_path().string());
    auto entry = open_entry(dir.get(), fs::path(relative).filename().string());
    auto identity = read_handle_file_id(entry.get());
    EXPECT_TRUE(identity.has_value()) << relative;
    return identity ? *identity : FilesystemIdentity{};
  }
};

TEST_F(Remove, RemovesFilesAndEmptyFoldersAndAcceptsAMissingName) {
  write_file("out/log.txt", "l");
  fs::create_directory(at("out/empty"));
  ASSERT_TRUE(project_rooted_remove(root(), "out/log.txt"));
  ASSERT_TRUE(project_rooted_remove_dir(root(), "out\\empty"));
  EXPECT_TRUE(names_in("out").empty());
  EXPECT_TRUE(project_rooted_remove(root(), "out/log.txt"));
  EXPECT_TRUE(project_rooted_remove_dir(root(), "out/empty"));
  EXPECT_EQ(error_of(project_rooted_remove(root(), "missing/log.txt")),
            "project_parent_open_failed:" + system_text(errors::no_entry));
  EXPECT_EQ(error_of(project_rooted_remove(root(), "")), "project_path_empty");
}

TEST_F(Remove, EachFormRemovesOnlyItsOwnKindAndNeverALinksTarget) {
  write_file("target.txt", "t");
  fs::create_directory(at("folder"));
  write_file("full/inner.txt", "i");
  fs::create_symlink("target.txt", at("file-link"));
  fs::create_directory_symlink("folder", at("folder-link"));
  for (std::string_view name : {"folder", "file-link", "folder-link"}) {
    EXPECT_EQ(error_of(project_rooted_remove(root(), name)), "project_path_not_plain_file") << name;
  }
  for (std::string_view name : {"target.txt", "file-link", "folder-link"}) {
    EXPECT_EQ(error_of(project_rooted_remove_dir(root(), name)), "project_path_not_plain_directory") << name;
  }
  EXPECT_EQ(error_of(project_rooted_remove_dir(root(), "full")),
            "project_rooted_remove_dir_failed:" + system_text(errors::not_empty));
  EXPECT_EQ(names_in(""),
            (std::vector<std::string>{"file-link", "folder", "folder-link", "full", "target.txt"}));
  EXPECT_EQ(read_file("full/inner.txt"), "i");
}

TEST_F(Remove, TheGuardedFormsRefuseAnEntryWhoseIdentityChanged) {
  write_file("record.json", "first");
  const auto first = identity_of("record.json");
  // Replaced by another file of the same name, as an atomic rewrite does.
  write_file("record.json.new", "second");
  fs::rename(at("record.json.new"), at("record.json"));
  EXPECT_EQ(error_of(project_rooted_remove_expecting_identity(root(), "record.json", first)),
            "project_rooted_remove_identity_changed");
  EXPECT_EQ(read_file("record.json"), "second");
  const auto second = identity_of("record.json");
  ASSERT_TRUE(project_rooted_remove_expecting_identity(root(), "record.json", second));
  EXPECT_FALSE(fs::exists(at("record.json")));
  // A folder where the file was, and a name that is gone, whatever was expected.
  fs::create_directory(at("record.json"));
  EXPECT_EQ(error_of(project_rooted_remove_expecting_identity(root(), "record.json", second)),
            "project_rooted_remove_identity_changed");
  EXPECT_TRUE(project_rooted_remove_expecting_identity(root(), "gone.json", second));

  // The old folder is kept aside, so its inode number cannot be given to the new one.
  const auto folder = identity_of("record.json");
  fs::rename(at("record.json"), at("old-folder"));
  fs::create_directory(at("record.json"));
  EXPECT_EQ(error_of(project_rooted_remove_dir_expecting_identity(root(), "record.json", folder)),
            "project_rooted_remove_dir_identity_changed");
  write_file("plain.txt", "p");
  EXPECT_EQ(error_of(project_rooted_remove_dir_expecting_identity(root(), "plain.txt", identity_of("plain.txt"))),
            "project_rooted_remove_dir_identity_changed");
  ASSERT_TRUE(project_rooted_remove_dir_expecting_identity(root(), "record.json", identity_of("record.json")));
  EXPECT_EQ(names_in(""), (std::vector<std::string>{"old-folder", "plain.txt"}));
}

TEST_F(Remove, AReservedDeviceNameIsRefusedNeverReportedAsRemoved) {
  write_file("aux.log", "kept");
  fs::create_directory(at("CON"));
  EXPECT_EQ(error_of(project_rooted_remove(root(), "aux.log")), "project_path_windows_component_invalid");
  EXPECT_EQ(error_of(project_rooted_remove_expecting_identity(root(), "aux.log", identity_of("aux.log"))),
            "project_path_windows_component_invalid");
  EXPECT_EQ(error_of(project_rooted_remove_dir(root(), "CON")), "project_path_windows_component_invalid");
  EXPECT_EQ(read_file("aux.log"), "kept");
  EXPECT_TRUE(fs::is_directory(at("CON")));
}

TEST_F(Remove, DeletionFailuresKeepTheEntryAndReadOnlyFilesGetTheSentence) {
  write_file("sub/plain.txt", "p");
  write_file("sub/locked.txt", "r");
  fs::permissions(at("sub/locked.txt"), fs::perms::owner_read | fs::perms::group_read);
  platform::inject_fault(FaultPoint::remove, errors::busy, 1, 0, "plain.txt");
  EXPECT_EQ(error_of(project_rooted_remove(root(), "sub/plain.txt")),
            "project_rooted_remove_failed:" + system_text(errors::busy));
  platform::inject_fault(FaultPoint::remove, errors::access, 1, 0, "locked.txt");
  EXPECT_EQ(error_of(project_rooted_remove(root(), "sub\\locked.txt")),
            "sub/locked.txt is read-only. Make it writable (for example, check it out in Perforce) and try again.");
  EXPECT_EQ(names_in("sub"), (std::vector<std::string>{"locked.txt", "plain.txt"}));
  // Where the system lets a read-only file go, it goes like any other.
  ASSERT_TRUE(project_rooted_remove(root(), "sub/locked.txt"));
  EXPECT_EQ(names_in("sub"), (std::vector<std::string>{"plain.txt"}));
}

TEST_F(Remove, AFailedFolderFlushIsReportedAfterADeletionAndAfterAMissingName) {
  write_file("a.txt", "a");
  platform::inject_fault(FaultPoint::sync, errors::io);
  EXPECT_EQ(error_of(project_rooted_remove(root(), "a.txt")),
            "project_rooted_remove_sync_failed:directory_flush_failed:" + system_text(errors::io));
  EXPECT_FALSE(fs::exists(at("a.txt")));
  platform::inject_fault(FaultPoint::sync, errors::io);
  EXPECT_EQ(error_of(project_rooted_remove_dir(root(), "a.txt")),
            "project_rooted_remove_dir_sync_failed:directory_flush_failed:" + system_text(errors::io));
}

TEST_F(Remove, TheLeafOpenFailureCarriesEachFormsCode) {
  write_file("f.txt", "f");
  fs::create_directory(at("d"));
  struct Case {
    std::function<common::Result<void>()> call;
    std::string code;
  };
  const auto id = identity_of("f.txt");
  const Case cases[] = {
      {[&] { return project_rooted_remove(root(), "f.txt"); }, "project_rooted_remove_failed"},
      {[&] { return project_rooted_remove_expecting_identity(root(), "f.txt", id); },
       "project_rooted_remove_identity_failed"},
      {[&] { return project_rooted_remove_dir(root(), "d"); }, "project_rooted_remove_dir_failed"},
      {[&] { return project_rooted_remove_dir_expecting_identity(root(), "d", id); },
       "project_rooted_remove_dir_identity_failed"},
  };
  for (const auto& c : cases) {
    platform::inject_fault(FaultPoint::open, errors::busy, 1, 0, c.code.find("dir") == std::string::npos ? "f.txt" : "d");
    EXPECT_EQ(error_of(c.call()), c.code + ":" + system_text(errors::busy));
  }
  EXPECT_EQ(names_in(""), (std::vector<std::string>{"d", "f.txt"}));
}

}  // namespace
}  // namespace quillory::path_policy
