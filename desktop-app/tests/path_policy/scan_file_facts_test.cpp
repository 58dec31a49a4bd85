// File facts on real files: each operation's answer, and the failure codes of every step.

#include <gtest/gtest.h>

#include <functional>

#include "path_policy/file_facts.h"
#include "platform/fault_seam.h"
#include "scan_fixture.h"

namespace quillory::path_policy {
namespace {

using namespace scan_testing;
namespace errors = platform::errors;

constexpr std::string_view empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr std::string_view abc_digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

class FileFactsTest : public ScanFolder {
 protected:
  // Every fact operation as a text: its answer or its error.
  std::vector<std::pair<std::string, std::function<std::string(std::string_view)>>> operations() const {
    return {
        {"length",
         [this](std::string_view p) {
           auto r = project_rooted_length(root(), p);
           return r ? std::to_string(*r) : r.error().text();
         }},
        {"optional_length",
         [this](std::string_view p) {
           auto r = project_rooted_optional_length(root(), p);
           return !r ? r.error().text() : *r ? std::to_string(**r) : std::string("none");
         }},
        {"read_only",
         [this](std::string_view p) {
           auto r = project_rooted_is_read_only(root(), p);
           return !r ? r.error().text() : *r ? std::string(**r ? "true" : "false") : std::string("none");
         }},
        {"identity",
         [this](std::string_view p) {
           auto r = project_rooted_file_identity(root(), p);
           return r ? std::string("identity") : r.error().text();
         }},
        {"sha256",
         [this](std::string_view p) {
           auto r = project_rooted_file_sha256(root(), p);
           return r ? *r : r.error().text();
         }},
    };
  }
  std::vector<std::string> answers(std::string_view path) const {
    std::vector<std::string> out;
    for (const auto& [name, run] : operations()) out.push_back(run(path));
    return out;
  }
};

TEST_F(FileFactsTest, PlainFilesAnswerTheirFacts) {
  write_file("empty", "");
  write_file("dir/abc", "abc");
  EXPECT_EQ(answers("empty"), (std::vector<std::string>{"0", "0", "false", "identity", std::string(empty_digest)}));
  EXPECT_EQ(answers("dir/abc"), (std::vector<std::string>{"3", "3", "false", "identity", std::string(abc_digest)}));

  fs::permissions(at("dir/abc"), fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(*project_rooted_is_read_only(root(), "dir/abc"), std::optional<bool>(true));
  EXPECT_EQ(*project_rooted_length(root(), "dir/abc"), 3u);
  fs::permissions(at("dir/abc"), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(*project_rooted_is_read_only(root(), "dir/abc"), std::optional<bool>(false));

  auto identity = project_rooted_file_identity(root(), "dir//abc");
  ASSERT_TRUE(identity) << error_of(identity);
  EXPECT_EQ(identity->identity, identity_at("dir/abc"));
  EXPECT_EQ(identity->path, root().path() + "/dir//abc");
}

TEST_F(FileFactsTest, MissingFilesAndFoldersAndSplitFailures) {
  make_folder("dir");
  const std::string missing = "No such file or directory (os error 2)";
  EXPECT_EQ(answers("dir/missing"), (std::vector<std::string>{"project_rooted_length_failed:" + missing, "none", "none",
                                                              "project_rooted_identity_failed:" + missing,
                                                              "project_rooted_hash_open_failed:" + missing}));
  for (const auto& answer : answers("nowhere/file")) EXPECT_EQ(answer, "project_parent_open_failed:" + missing);
  for (const auto& answer : answers("")) EXPECT_EQ(answer, "project_path_empty");
  for (const auto& answer : answers("../x")) EXPECT_EQ(answer, "project_path_lexical_component_invalid");
}

TEST_F(FileFactsTest, FoldersLinksAndPipesAreNotRegular) {
  write_file("target", "t");
  make_folder("folder");
  make_link("link", "target");
  make_fifo("pipe");
  const std::vector<std::string> not_regular{
      "project_rooted_length_not_regular", "project_rooted_optional_length_identity_invalid",
      "project_rooted_attributes_not_regular", "project_rooted_identity_not_regular",
      "project_rooted_hash_not_a_regular_file"};
  EXPECT_EQ(answers("folder"), not_regular);
  EXPECT_EQ(answers("link"), not_regular);
  EXPECT_EQ(answers("pipe"), not_regular);
}

TEST_F(FileFactsTest, AFileWithASecondNameIsRefused) {
  write_file("first", "x");
  make_hard_link("first", "second");
  EXPECT_EQ(answers("second"),
            (std::vector<std::string>{"project_rooted_length_identity_invalid",
                                      "project_rooted_optional_length_identity_invalid",
                                      "project_rooted_attributes_identity_invalid", "project_rooted_identity_invalid",
                                      "project_rooted_hash_identity_invalid"}));
}

TEST_F(FileFactsTest, ReadAndFactFailuresAreWrapped) {
  write_file("file", "content");
  platform::ScopedFaults faults;
  platform::inject_fault(platform::FaultPoint::read, errors::io);
  EXPECT_EQ(error_of(project_rooted_file_sha256(root(), "file")),
            "project_rooted_hash_read_failed:Input/output error (os error 5)");
  // The facts are read by the plain-file check, the volume check and then the facts read.
  platform::inject_fault(platform::FaultPoint::read_facts, errors::io, 1, 2);
  EXPECT_EQ(error_of(project_rooted_length(root(), "file")),
            "project_rooted_length_failed:project_handle_metadata_failed:Input/output error (os error 5)");
}

TEST(ScanSameFileTexts, TheThreeFailureTexts) {
  EXPECT_EQ(make_same_file_open_error(platform::SystemError{2}).text(),
            "project_rooted_same_file_open_failed:No such file or directory (os error 2)");
  EXPECT_EQ(make_same_file_identity_error(common::ErrorText("project_identity_read_failed:x")).text(),
            "project_rooted_same_file_identity_failed:project_identity_read_failed:x");
  EXPECT_EQ(make_same_file_invalid_error(common::ErrorText("project_path_not_plain_file")).text(),
            "project_rooted_same_file_identity_invalid");
}

}  // namespace
}  // namespace quillory::path_policy
