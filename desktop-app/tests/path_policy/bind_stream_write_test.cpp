// New owner-only stream files, append-only opens and the read-only mark.

#include "path_policy/stream_write.h"

#include <cstddef>

#include "bind_fixture.h"

namespace quillory::path_policy {
namespace {

using namespace bind_testing;

class StreamWrite : public BindFolder {
 protected:
  static void write_text(int handle, std::string_view text) {
    ASSERT_TRUE(platform::write_all(handle, std::as_bytes(std::span(text.data(), text.size()))));
  }
};

TEST_F(StreamWrite, ANewStreamIsOwnerOnlyAndBelongsToTheCaller) {
  fs::create_directory(at("trace"));
  auto stream = project_rooted_create_stream(root(), "trace/handoff.log");
  ASSERT_TRUE(stream) << error_of(stream);
  EXPECT_EQ(mode_of(at("trace/handoff.log")), 0600u);
  write_text(stream->handle.get(), "first\n");
  EXPECT_EQ(read_path(at("trace/handoff.log")), "first\n");

  auto shared = project_rooted_create_stream(root(), "trace/public.txt", 0644);
  ASSERT_TRUE(shared) << error_of(shared);
  EXPECT_EQ(mode_of(at("trace/public.txt")), 0644u);
}

TEST_F(StreamWrite, ANewStreamNeverReplacesOrMakesFolders) {
  write_file("taken.log", "old");
  EXPECT_EQ(error_of(project_rooted_create_stream(root(), "taken.log")),
            "project_rooted_stream_create_failed:" + system_text(platform::errors::exists));
  EXPECT_EQ(read_path(at("taken.log")), "old");
  EXPECT_EQ(error_of(project_rooted_create_stream(root(), "nofolder/new.log")),
            "project_parent_open_failed:" + system_text(platform::errors::no_entry));
  EXPECT_FALSE(fs::exists(at("nofolder")));
  EXPECT_EQ(error_of(project_rooted_create_stream(root(), "x.log", 0700)), "project_rooted_file_mode_invalid");

  // A flush failure removes the new file again.
  platform::inject_fault(platform::FaultPoint::sync, platform::errors::io);
  EXPECT_EQ(error_of(project_rooted_create_stream(root(), "unsynced.log")),
            "project_rooted_stream_sync_failed:" + system_text(platform::errors::io));
  EXPECT_FALSE(exists_as_itself(at("unsynced.log")));
}

TEST_F(StreamWrite, AppendsLandAtTheEndOfAnOwnerOnlyFile) {
  {
    auto stream = project_rooted_create_stream(root(), "trace.log");
    ASSERT_TRUE(stream);
    write_text(stream->handle.get(), "one\n");
  }
  auto append = project_rooted_open_append(root(), "trace.log", 0600);
  ASSERT_TRUE(append) << error_of(append);
  EXPECT_EQ(append->facts.size, 4u);
  EXPECT_EQ(append->facts.links, 1u);
  write_text(append->handle.get(), "two\n");
  EXPECT_EQ(read_path(at("trace.log")), "one\ntwo\n");
}

TEST_F(StreamWrite, AppendRefusesAnythingButAnOwnerOnlyFileWithOneName) {
  write_file("ordinary.log", "");
  set_mode(at("ordinary.log"), 0644);
  write_file("twice.log", "");
  set_mode(at("twice.log"), 0600);
  fs::create_hard_link(at("twice.log"), at("twice-again.log"));
  write_file("theirs.log", "");
  set_mode(at("theirs.log"), 0600);
  ASSERT_TRUE(test_support::change_owner(at("theirs.log"), other_uid));
  write_file("target.log", "");
  set_mode(at("target.log"), 0600);
  fs::create_symlink("target.log", at("link.log"));

  constexpr std::string_view invalid = "project_rooted_append_identity_invalid";
  for (const char* path : {"ordinary.log", "twice.log", "theirs.log", "link.log"}) {
    EXPECT_EQ(error_of(project_rooted_open_append(root(), path, 0600)), invalid) << path;
  }
  EXPECT_TRUE(project_rooted_open_append(root(), "ordinary.log", 0644));
  EXPECT_EQ(error_of(project_rooted_open_append(root(), "missing.log", 0600)),
            "project_rooted_append_open_failed:" + system_text(platform::errors::no_entry));
  EXPECT_EQ(error_of(project_rooted_open_append(root(), "ordinary.log", 0755)), "project_rooted_append_mode_invalid");
}

TEST_F(StreamWrite, TheReadOnlyMarkChangesOnlyTheWritePermission) {
  write_file("addon.gd", "code");
  set_mode(at("addon.gd"), 0664);
  ASSERT_TRUE(project_rooted_set_attributes(root(), "addon.gd", true));
  EXPECT_EQ(mode_of(at("addon.gd")), 0444u);
  ASSERT_TRUE(project_rooted_set_attributes(root(), "addon.gd", true));  // already so: nothing written
  EXPECT_EQ(mode_of(at("addon.gd")), 0444u);
  ASSERT_TRUE(project_rooted_set_attributes(root(), "addon.gd", false));
  EXPECT_EQ(mode_of(at("addon.gd")), 0644u);

  platform::inject_fault(platform::FaultPoint::set_mode, platform::errors::read_only);
  EXPECT_EQ(error_of(project_rooted_set_attributes(root(), "addon.gd", true)),
            "project_rooted_attributes_set_failed:" + system_text(platform::errors::read_only));

  fs::create_directory(at("folder"));
  EXPECT_EQ(error_of(project_rooted_set_attributes(root(), "folder", true)), "project_rooted_attributes_not_regular");
  fs::create_symlink("addon.gd", at("link.gd"));
  EXPECT_EQ(error_of(project_rooted_set_attributes(root(), "link.gd", true)), "project_rooted_attributes_not_regular");
  EXPECT_EQ(mode_of(at("addon.gd")), 0644u);
  fs::create_hard_link(at("addon.gd"), at("addon-copy.gd"));
  EXPECT_EQ(error_of(project_rooted_set_attributes(root(), "addon.gd", true)),
            "project_rooted_attributes_identity_invalid");
  EXPECT_EQ(error_of(project_rooted_set_attributes(root(), "gone.gd", true)),
            "project_rooted_attributes_open_failed:" + system_text(platform::errors::no_entry));
}

}  // namespace
}  // namespace quillory::path_policy
