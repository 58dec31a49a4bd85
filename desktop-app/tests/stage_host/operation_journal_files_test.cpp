// The journal's files: names, listing and loading, the size limit, authentication of what was
// read, the lock between holders, and removal only of the file that was read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/uuid.h"
#include "journal_fixture.h"
#include "stage_host/operation_journal_errors.h"
#include "support/forked_child.h"

namespace quillory::stage_host::testing {
namespace {

const std::string kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(OperationJournalNames, WrittenAndReadOnlyInTheOneForm) {
  EXPECT_EQ(operation_journal_file_name(kId, 7).value(), kId + ".7.json");
  EXPECT_EQ(operation_journal_file_name("not-a-uuid", 0).error().text(), "operation_process_journal_name_invalid");
  auto parsed = parse_operation_journal_file_name(kId + ".4294967295.json");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->first, kId);
  EXPECT_EQ(parsed->second, 4294967295u);
  for (const std::string& name : std::vector<std::string>{kId + ".07.json", kId + ".+7.json", kId + "..json", kId + ".4294967296.json",
                                 kId + ".7.JSON", std::string("x.7.json"), kId + ".7", std::string(".json"), kId + ".-1.json"}) {
    EXPECT_EQ(parse_operation_journal_file_name(name).error().text(), "operation_process_journal_name_invalid") << name;
  }
  EXPECT_TRUE(is_operation_journal_partial_name(".partial-" + common::new_uuid_v4() + ".json"));
  EXPECT_FALSE(is_operation_journal_partial_name(".partial-x.json"));
}

TEST(OperationJournalErrors, CarryNoDetail) {
  EXPECT_EQ(operation_process_journal_identity_changed().text(), "operation_process_journal_identity_changed");
  EXPECT_EQ(operation_process_journal_unavailable().text(), "operation_process_journal_unavailable");
  EXPECT_FALSE(operation_process_journal_unavailable().has_detail());
}

class JournalFilesTest : public JournalTest {
 protected:
  path_policy::ProjectRoot directory() {
    auto opened = open_operation_journal_directory(support_);
    EXPECT_TRUE(opened) << opened.error().text();
    return std::move(*opened);
  }
  common::Result<OperationJournalSet> load(const std::string& operation_id) {
    auto key = derive_operation_journal_key(support_, false);
    if (!key) return std::unexpected(key.error());
    return load_operation_process_journals(directory(), operation_id, *key);
  }
  static std::string error_of(const common::Result<OperationJournalSet>& set) {
    return set ? "loaded" : set.error().text();
  }
};

TEST_F(JournalFilesTest, ListingAndLoadingTable) {
  auto body = new_operation();
  auto misplaced = body;
  misplaced.job_root = (jobs() / "elsewhere").string();
  EXPECT_EQ(write_operation_process_journal(support_, misplaced).error().text(), "operation_process_job_root_invalid");
  EXPECT_EQ(error_of(load(body.operation_id)), "operation_process_journal_key_unavailable:secret_missing");
  write(new_operation());  // another operation's journal, and the secret
  EXPECT_EQ(error_of(load(body.operation_id)), "operation_process_journal_generation_invalid");

  body.journal_generation = 3;
  write(body);
  body.journal_generation = 4;
  body.chat_id = "chat_generation_4";
  write(body);
  auto loaded = load(body.operation_id);
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_EQ(loaded->body.chat_id, "chat_generation_4");
  ASSERT_EQ(loaded->files.size(), 2u);
  EXPECT_EQ(loaded->files[0].name, body.operation_id + ".3.json");
  loaded = std::unexpected(common::ErrorText("dropped"));

  // A publish in progress is passed over.
  put_file(journals() / (".partial-" + common::new_uuid_v4() + ".json"), "{");
  EXPECT_TRUE(load(body.operation_id));

  fs::rename(journal_path(body, 4), journal_path(body, 5));
  EXPECT_EQ(error_of(load(body.operation_id)), "operation_process_journal_generation_invalid");
  fs::rename(journal_path(body, 5), journal_path(body, 4));

  struct Stray {
    std::string name;
    bool folder;
  };
  for (const Stray& stray : {Stray{body.operation_id + ".03.json", false}, Stray{body.operation_id + ".+3.json", false},
                             Stray{"notes.txt", false}, Stray{"folder", true}}) {
    SCOPED_TRACE(stray.name);
    if (stray.folder) {
      fs::create_directory(journals() / stray.name);
    } else {
      put_file(journals() / stray.name, "{}");
    }
    EXPECT_EQ(error_of(load(body.operation_id)), "operation_process_journal_name_invalid");
    fs::remove(journals() / stray.name);
  }
  EXPECT_TRUE(load(body.operation_id));
}

TEST_F(JournalFilesTest, SizeLimitAndAuthenticationOfWhatWasRead) {
  auto held = directory();
  put_file(journals() / (kId + ".0.json"), std::string(131072, ' '));
  auto at_limit = open_operation_process_journal(held, kId + ".0.json");
  ASSERT_TRUE(at_limit) << at_limit.error().text();
  EXPECT_EQ(at_limit->second.size(), 131072u);
  at_limit = std::unexpected(common::ErrorText("closed"));
  put_file(journals() / (kId + ".0.json"), std::string(131073, ' '));
  EXPECT_EQ(open_operation_process_journal(held, kId + ".0.json").error().text(), "operation_process_journal_type_invalid");
  fs::remove(journals() / (kId + ".0.json"));

  auto body = new_operation();
  write(body);
  ASSERT_TRUE(load(body.operation_id));
  std::string text = test_support::read_text(journal_path(body));
  const auto at = text.find("chat_x");
  ASSERT_NE(at, std::string::npos);
  text[at] = 'C';
  put_file(journal_path(body), text);
  EXPECT_EQ(error_of(load(body.operation_id)), "operation_process_journal_authentication_failed");
  put_file(journal_path(body), "{not json");
  EXPECT_EQ(error_of(load(body.operation_id)), "operation_process_journal_invalid");
}

TEST_F(JournalFilesTest, ASecondHolderIsLockedOut) {
  auto body = new_operation();
  write(body);
  auto held = load(body.operation_id);
  ASSERT_TRUE(held);
  const pid_t other = test_support::fork_running([&] {
    auto second = load(body.operation_id);
    ::_exit(!second && second.error().text() == "operation_process_journal_locked" ? 0 : 1);
  });
  ASSERT_GT(other, 0);
  EXPECT_EQ(test_support::wait_exit(other), 0);
  held = std::unexpected(common::ErrorText("released"));
  EXPECT_TRUE(load(body.operation_id));
}

TEST_F(JournalFilesTest, RemovalTakesOnlyTheFileThatWasRead) {
  auto body = new_operation();
  write(body);
  auto set = load(body.operation_id);
  ASSERT_TRUE(set);
  put_file(journals() / "swap", "someone else's");
  fs::rename(journals() / "swap", journal_path(body));
  EXPECT_EQ(remove_operation_journal_files(std::move(*set)).error().text(), "operation_process_journal_remove_failed");
  EXPECT_EQ(test_support::read_text(journal_path(body)), "someone else's");

  auto kept = new_operation();
  write(kept);
  auto removable = load(kept.operation_id);
  ASSERT_TRUE(removable);
  EXPECT_TRUE(remove_operation_journal_files(std::move(*removable)));
  EXPECT_FALSE(fs::exists(journal_path(kept)));
}

}  // namespace
}  // namespace quillory::stage_host::testing
