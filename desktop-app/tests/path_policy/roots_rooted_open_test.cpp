#include "path_policy/rooted_open.h"

#include <gtest/gtest.h>

#include "path_policy/relative_path.h"
#include "platform/fault_seam.h"
#include "platform/file_facts.h"
#include "roots_fixture.h"

namespace quillory::path_policy {
namespace {

namespace fs = std::filesystem;
using testing::error_of;

class RootsRootedOpen : public testing::RootsFolder {};

std::string system_text(platform::ErrorClass kind) {
  const int code = kind == platform::ErrorClass::not_found ? platform::errors::no_entry
                   : kind == platform::ErrorClass::not_a_directory ? platform::errors::not_dir
                   : kind == platform::ErrorClass::link_refused    ? platform::errors::loop
                                                                   : platform::errors::exists;
  return platform::SystemError{code}.text();
}

TEST_F(RootsRootedOpen, OpenChildAnswersNoneOnlyForAMissingLastComponent) {
  fs::create_directories(at("a/b"));
  write_file("a/file", "x");
  fs::create_directory_symlink(at("a/b"), at("a/dirlink"));
  fs::create_symlink(at("a/file"), at("a/filelink"));

  auto child = project_rooted_open_child(root(), "a\\b");
  ASSERT_TRUE(child && child->has_value()) << error_of(child);
  EXPECT_EQ((*child)->path(), root().path() + "/a/b");
  EXPECT_EQ((*child)->identity(), *read_handle_file_id((*child)->handle()));

  auto missing = project_rooted_open_child(root(), "a/none");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  // Reserved device names read as missing.
  EXPECT_FALSE(project_rooted_open_child(root(), "a/CON")->has_value());
  EXPECT_FALSE(project_rooted_open_child(root(), "a/nul.txt")->has_value());

  EXPECT_EQ(error_of(project_rooted_open_child(root(), "none/b")),
            "project_parent_open_failed:" + system_text(platform::ErrorClass::not_found));
  EXPECT_EQ(error_of(project_rooted_open_child(root(), "a/file")),
            "project_rooted_child_open_failed:" + system_text(platform::ErrorClass::not_a_directory));
  EXPECT_EQ(error_of(project_rooted_open_child(root(), "a/dirlink")),
            "project_rooted_child_open_failed:" + system_text(platform::ErrorClass::link_refused));
  EXPECT_EQ(error_of(project_rooted_open_child(root(), "a/filelink")).substr(0, 32), "project_rooted_child_open_failed");
  EXPECT_EQ(error_of(project_rooted_open_child(root(), "a/dirlink/x")).substr(0, 26), "project_parent_open_failed");
  EXPECT_EQ(error_of(project_rooted_open_child(root(), "../x")), "project_path_lexical_component_invalid");
}

TEST_F(RootsRootedOpen, TheExpectingFormRefusesAMissingOrReplacedFolder) {
  fs::create_directory(at("a"));
  auto first = project_rooted_open_child(root(), "a", std::nullopt);
  ASSERT_TRUE(first) << error_of(first);
  const FilesystemIdentity remembered = first->identity();
  EXPECT_TRUE(project_rooted_open_child(root(), "a", remembered));

  fs::rename(at("a"), at("a.old"));
  fs::create_directory(at("a"));
  EXPECT_EQ(error_of(project_rooted_open_child(root(), "a", remembered)), "project_rooted_child_identity_changed");
  EXPECT_EQ(error_of(project_rooted_open_child(root(), "gone", std::nullopt)),
            "project_rooted_child_open_failed:" + system_text(platform::ErrorClass::not_found));
}

TEST_F(RootsRootedOpen, TheCreatingWalkMakesOwnerOnlyFoldersAndHoldsTheWholeChain) {
  const std::vector<std::string> parents = {"x", "y", "z"};
  auto chain = project_rooted_open_parent(root(), parents, /*create=*/true);
  ASSERT_TRUE(chain) << error_of(chain);
  EXPECT_EQ(chain->size(), 4u);
  for (const char* folder : {"x", "x/y", "x/y/z"}) {
    EXPECT_EQ(fs::status(at(folder)).permissions(), fs::perms::owner_all) << folder;
  }
  EXPECT_EQ(*read_handle_file_id(chain->last()), *read_handle_file_id(project_rooted_open_child(root(), "x/y/z")
                                                                          .value()
                                                                          ->handle()));
  auto without = project_rooted_open_parent(root(), std::vector<std::string>{"x", "w"}, false);
  EXPECT_EQ(error_of(without), "project_parent_open_failed:" + system_text(platform::ErrorClass::not_found));
  auto optional = project_rooted_open_parent_optional(root(), std::vector<std::string>{"x", "w"});
  ASSERT_TRUE(optional);
  EXPECT_FALSE(optional->has_value());
  EXPECT_FALSE(fs::exists(at("x/w")));
}

TEST_F(RootsRootedOpen, ANewParentThatFailsItsFlushIsRemovedAgain) {
  platform::ScopedFaults faults;
  // The first flush is the new folder's own; failing it must undo the creation.
  platform::inject_fault(platform::FaultPoint::sync, platform::errors::io);
  auto chain = project_rooted_open_parent(root(), std::vector<std::string>{"new"}, true);
  EXPECT_EQ(error_of(chain), "project_rooted_create_dir_sync_failed:directory_flush_failed:" +
                                 platform::SystemError{platform::errors::io}.text());
  EXPECT_FALSE(fs::exists(at("new")));

  // When the removal fails too, its outcome is appended.
  platform::inject_fault(platform::FaultPoint::sync, platform::errors::io);
  platform::inject_fault(platform::FaultPoint::remove, platform::errors::busy);
  chain = project_rooted_open_parent(root(), std::vector<std::string>{"new"}, true);
  const std::string text = error_of(chain);
  EXPECT_NE(text.find(":directory_cleanup="), std::string::npos) << text;
  EXPECT_NE(text.find(":parent_sync=ok"), std::string::npos) << text;
}

TEST_F(RootsRootedOpen, ReservedNamesAreNeverCreated) {
  auto chain = project_rooted_open_parent(root(), std::vector<std::string>{"aux"}, true);
  EXPECT_EQ(error_of(chain), "project_path_windows_component_invalid");
  EXPECT_FALSE(fs::exists(at("aux")));
}

TEST_F(RootsRootedOpen, CreateNewNeverTouchesAnExistingEntry) {
  write_file("taken", "old");
  fs::create_symlink(outside_path() / "target", at("dangling"));
  for (const char* name : {"taken", "dangling"}) {
    for (bool directory : {false, true}) {
      auto created = create_new_beneath_handle(root().handle(), name, std::nullopt, directory, true);
      ASSERT_FALSE(created) << name;
      EXPECT_EQ(created.error().kind(), platform::ErrorClass::exists) << name;
    }
  }
  EXPECT_EQ(read_file("taken"), "old");
  EXPECT_FALSE(fs::exists(outside_path() / "target"));

  auto descriptor = security_descriptor_from_mode(0600, false);
  auto file = create_new_beneath_handle(root().handle(), "fresh", *descriptor, false, true);
  ASSERT_TRUE(file);
  EXPECT_EQ(fs::status(at("fresh")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(RootsRootedOpen, ALinkIsOpenedAsItselfOnlyWhenAsked) {
  write_file("file", "x");
  fs::create_symlink(at("file"), at("link"));
  auto as_itself = open_beneath_handle(root().handle(), "link", file_read_open_options());
  ASSERT_TRUE(as_itself);
  EXPECT_EQ(platform::read_file_facts(as_itself->get())->type, platform::FileType::symlink);
  RelativeOpenOptions refusing = file_read_open_options();
  refusing.open_reparse_point = false;
  EXPECT_EQ(open_beneath_handle(root().handle(), "link", refusing).error().kind(),
            platform::ErrorClass::link_refused);
  auto itself = open_beneath_handle(root().handle(), ".", directory_open_options());
  ASSERT_TRUE(itself);
  EXPECT_EQ(*read_handle_file_id(itself->get()), root().identity());
}

}  // namespace
}  // namespace quillory::path_policy
