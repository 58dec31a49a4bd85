#include "path_policy/handle_ops.h"

#include "platform/file_lock.h"
#include "primitives_fixture.h"

namespace quillory::path_policy {
namespace {

using namespace primitives_testing;
using std::chrono::milliseconds;

class HandleOps : public PrimitivesFolder {
 protected:
  void SetUp() override {
    PrimitivesFolder::SetUp();
    dir_ = open_folder("");
  }
  platform::UniqueFd dir_;
};

TEST_F(HandleOps, DeleteRemovesTheHeldEntryFileOrFolder) {
  write_file("file.txt", "x");
  fs::create_directory(at("empty"));
  fs::permissions(at("file.txt"), fs::perms(0444));
  for (const char* name : {"file.txt", "empty"}) {
    auto entry = open_entry(dir_.get(), name);
    EXPECT_EQ(error_of(delete_by_handle(EntryHandle{entry.get(), dir_.get(), name})), "<ok>") << name;
  }
  EXPECT_TRUE(names_in("").empty());
}

TEST_F(HandleOps, DeleteAndRenameRefuseANameThatNoLongerLeadsToTheHeldEntry) {
  write_file("a.txt", "held");
  auto held = open_entry(dir_.get(), "a.txt");
  // Another program replaces the name with a different file after it was opened and checked.
  write_file("other.txt", "other");
  fs::rename(at("other.txt"), at("a.txt"));
  EntryHandle entry{held.get(), dir_.get(), "a.txt"};
  EXPECT_EQ(error_of(delete_by_handle(entry)), "project_handle_identity_changed");
  EXPECT_EQ(error_of(rename_by_handle(entry, dir_.get(), "b.txt", false)), "project_handle_identity_changed");
  EXPECT_EQ(error_of(rename_by_handle(entry, dir_.get(), "b.txt", true)), "project_handle_identity_changed");
  EXPECT_EQ(read_file("a.txt"), "other");
  EXPECT_EQ(names_in(""), std::vector<std::string>{"a.txt"});

  // A name that is gone is refused too, with the system's text.
  fs::remove(at("a.txt"));
  EXPECT_EQ(error_of(delete_by_handle(entry)), system_text(platform::errors::no_entry));
}

TEST_F(HandleOps, RenameChecksTheNewNameAndNeverReplacesWithoutBeingAsked) {
  write_file("a.txt", "a");
  write_file("b.txt", "b");
  auto held = open_entry(dir_.get(), "a.txt");
  EntryHandle entry{held.get(), dir_.get(), "a.txt"};
  for (const char* bad : {"b.", "b ", "x:y", "aux.log", "CON"}) {
    EXPECT_EQ(error_of(rename_by_handle(entry, dir_.get(), bad, true)), "project_path_windows_component_invalid")
        << bad;
  }
  // Onto an existing name without replace: at once, not retried.
  auto refused = rename_by_handle_with_retry(entry, dir_.get(), "b.txt");
  EXPECT_EQ(error_of(refused), system_text(platform::errors::exists));
  EXPECT_TRUE(clock_.sleeps().empty());
  EXPECT_EQ(read_file("b.txt"), "b");

  fs::create_directory(at("sub"));
  auto sub = open_folder("sub");
  EXPECT_EQ(error_of(rename_by_handle_with_retry(entry, sub.get(), "moved.txt")), "<ok>");
  EXPECT_EQ(read_file("sub/moved.txt"), "a");
  EntryHandle moved{held.get(), sub.get(), "moved.txt"};
  EXPECT_EQ(error_of(rename_by_handle(moved, dir_.get(), "b.txt", true)), "<ok>");
  EXPECT_EQ(read_file("b.txt"), "a");
  EXPECT_EQ(names_in(""), (std::vector<std::string>{"b.txt", "sub"}));
}

TEST_F(HandleOps, RenameRetryWaitsOutTransientRefusalsEightTimesAtMost) {
  write_file("a.txt", "a");
  auto held = open_entry(dir_.get(), "a.txt");
  EntryHandle entry{held.get(), dir_.get(), "a.txt"};
  platform::inject_fault(platform::FaultPoint::rename, platform::errors::busy, 100);
  EXPECT_EQ(error_of(rename_by_handle_with_retry(entry, dir_.get(), "b.txt")), system_text(platform::errors::busy));
  EXPECT_EQ(clock_.sleeps(), (std::vector<milliseconds>{milliseconds(40), milliseconds(80), milliseconds(120),
                                                        milliseconds(160), milliseconds(200), milliseconds(240),
                                                        milliseconds(280)}));
  platform::clear_faults();
  platform::inject_fault(platform::FaultPoint::rename, platform::errors::access, 2);
  EXPECT_EQ(error_of(rename_by_handle_with_retry(entry, dir_.get(), "b.txt")), "<ok>");
  EXPECT_EQ(read_file("b.txt"), "a");
}

TEST_F(HandleOps, ReplaceRetriesForTenSecondsThenGivesTheBlockedSaveSentence) {
  write_file("scene.tscn", "old");
  write_file(".scene.tscn.tmp", "new");
  auto temporary = open_entry(dir_.get(), ".scene.tscn.tmp");
  EntryHandle entry{temporary.get(), dir_.get(), ".scene.tscn.tmp"};
  platform::inject_fault(platform::FaultPoint::rename, platform::errors::busy, 1000);
  bool read_only = false;
  auto replaced = replace_by_handle_with_retry(entry, dir_.get(), "scene.tscn", true, read_only);
  ASSERT_FALSE(replaced);
  EXPECT_FALSE(read_only);

  std::vector<milliseconds> expected = {milliseconds(20), milliseconds(40), milliseconds(80), milliseconds(160),
                                        milliseconds(320)};
  expected.insert(expected.end(), 18, milliseconds(500));
  expected.push_back(milliseconds(380));  // the last wait ends at the 10-second mark
  EXPECT_EQ(clock_.sleeps(), expected);
  EXPECT_EQ(replaced.error().attempts, 25u);
  EXPECT_EQ(replaced.error().elapsed, std::chrono::seconds(10));
  EXPECT_EQ(blocked_save_error("assets\\scene.tscn", replaced.error(), ";temporary_cleanup_failed=x").text(),
            "The system blocked saving this file. Close anything that has it open, then try again. "
            "(assets/scene.tscn: " + system_text(platform::errors::busy) +
                "; tried 25 times over 10000 ms);temporary_cleanup_failed=x");
  EXPECT_EQ(read_file("scene.tscn"), "old");

  // Once the other program lets go, the next attempt replaces the target.
  platform::clear_faults();
  platform::inject_fault(platform::FaultPoint::rename, platform::errors::busy, 2);
  EXPECT_TRUE(replace_by_handle_with_retry(entry, dir_.get(), "scene.tscn", true, read_only));
  EXPECT_EQ(read_file("scene.tscn"), "new");
  EXPECT_EQ(names_in(""), std::vector<std::string>{"scene.tscn"});
}

TEST_F(HandleOps, ReplaceOntoAReadOnlyTargetEndsAfterOneAttempt) {
  write_file("locked.txt", "old");
  fs::permissions(at("locked.txt"), fs::perms(0444));
  write_file("tmp", "new");
  auto temporary = open_entry(dir_.get(), "tmp");
  platform::inject_fault(platform::FaultPoint::rename, platform::errors::access, 1000);
  bool read_only = false;
  auto replaced = replace_by_handle_with_retry(EntryHandle{temporary.get(), dir_.get(), "tmp"}, dir_.get(),
                                               "locked.txt", true, read_only);
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(read_only);
  EXPECT_EQ(replaced.error().error.text(), "project_rooted_replace_read_only");
  EXPECT_EQ(replaced.error().attempts, 1u);
  EXPECT_TRUE(clock_.sleeps().empty());
  EXPECT_EQ(read_only_target_error("art\\locked.txt", "").text(),
            "art/locked.txt is read-only. Make it writable (for example, check it out in Perforce) and try again.");
}

TEST_F(HandleOps, SaveErrorsTellTransientFailuresFromOthers) {
  EXPECT_TRUE(is_transient_file_error(platform::SystemError{platform::errors::busy}));
  EXPECT_TRUE(is_transient_file_error(platform::SystemError{platform::errors::access}));
  EXPECT_FALSE(is_transient_file_error(platform::SystemError{platform::errors::no_entry}));
  EXPECT_FALSE(is_transient_file_error(platform::SystemError{platform::errors::io}));
  EXPECT_FALSE(is_transient_file_error(std::nullopt));
  EXPECT_TRUE(is_replace_blocking_error(platform::ErrorClass::exists));
  ReplaceFailure failure{common::ErrorText(system_text(platform::errors::io)), milliseconds(1500), 1,
                         platform::ErrorClass::other};
  EXPECT_EQ(blocked_save_error("a\\b.txt", failure, "").text(),
            "project_rooted_replace_failed:a/b.txt:" + system_text(platform::errors::io));
}

TEST_F(HandleOps, TemporaryCleanUpsAppendTheirOutcome) {
  write_file("tmp", "x");
  auto temporary = open_entry(dir_.get(), "tmp");
  EntryHandle entry{temporary.get(), dir_.get(), "tmp"};
  platform::inject_fault(platform::FaultPoint::remove, platform::errors::busy);
  EXPECT_EQ(delete_temporary_sibling(entry), ";temporary_cleanup_failed=" + system_text(platform::errors::busy));
  EXPECT_EQ(discard_temporary_by_handle("project_rooted_write_failed", "a\\tmp", "detail", entry).text(),
            "project_rooted_write_failed:a/tmp:detail");
  EXPECT_TRUE(names_in("").empty());
}

TEST_F(HandleOps, RemovePartialNewFileKeepsTheGivenErrorFirst) {
  write_file("new.bin", "partial");
  auto file = open_entry(dir_.get(), "new.bin");
  EntryHandle entry{file.get(), dir_.get(), "new.bin"};
  common::ErrorText cause("project_rooted_write_new_failed:disk");
  platform::inject_fault(platform::FaultPoint::sync, platform::errors::io, 1000);
  auto with_failed_sync = remove_partial_new_file(entry, cause);
  platform::clear_faults();
  EXPECT_EQ(with_failed_sync.text().rfind("project_rooted_write_new_failed:disk:partial_cleanup=ok:parent_sync=", 0),
            0u)
      << with_failed_sync.text();
  EXPECT_GT(with_failed_sync.text().size(), std::string("project_rooted_write_new_failed:disk:partial_cleanup=ok:parent_sync=").size());
  EXPECT_TRUE(names_in("").empty());

  write_file("again.bin", "partial");
  auto again = open_entry(dir_.get(), "again.bin");
  EXPECT_EQ(remove_partial_new_file(EntryHandle{again.get(), dir_.get(), "again.bin"}, cause), cause);
  EXPECT_TRUE(names_in("").empty());
}

TEST_F(HandleOps, CreatedFoldersAndLockFilesAreRemovedByName) {
  fs::create_directory(at("made"));
  common::ErrorText cause("project_rooted_create_dir_sync_failed:x");
  EXPECT_EQ(remove_created_directory(dir_.get(), "made", cause), cause);
  EXPECT_TRUE(names_in("").empty());
  auto missing = remove_created_directory(dir_.get(), "made", cause);
  EXPECT_EQ(missing.text(), cause.text() + ":directory_cleanup=project_rooted_cleanup_open_failed:" +
                                system_text(platform::errors::no_entry) + ":parent_sync=ok");

  write_file("turn.lock", "");
  auto lock = platform::open_beneath(dir_.get(), "turn.lock", platform::OpenOptions{});
  ASSERT_TRUE(lock);
  // Another holder still has the lock: the lock file stays.
  auto other = platform::open_beneath(dir_.get(), "turn.lock", platform::OpenOptions{});
  ASSERT_TRUE(other && platform::lock_exclusive_no_wait(other->get()));
  auto held = delete_lock_file_by_name(dir_.get(), "turn.lock", std::move(*lock));
  EXPECT_EQ(error_of(held).rfind("project_rooted_lock_cleanup_open_failed:", 0), 0u) << error_of(held);
  EXPECT_EQ(names_in(""), std::vector<std::string>{"turn.lock"});
  other->reset();
  auto reopened = platform::open_beneath(dir_.get(), "turn.lock", platform::OpenOptions{});
  EXPECT_EQ(error_of(delete_lock_file_by_name(dir_.get(), "turn.lock", std::move(*reopened))), "<ok>");
  EXPECT_TRUE(names_in("").empty());
}

}  // namespace
}  // namespace quillory::path_policy
