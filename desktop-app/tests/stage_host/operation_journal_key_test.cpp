// The journal secret and key: made once, owner-only and whole; never replaced while a journal
// may depend on it; racing creators agree; a creator killed part-way leaves no short secret.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <random>
#include <string>

#include "common/digest.h"
#include "journal_fixture.h"
#include "stage_host/operation_journal_key.h"
#include "support/forked_child.h"

namespace quillory::stage_host::testing {
namespace {

std::string hex(const OperationJournalKey& key) { return common::hex_lower(key.bytes()); }

class JournalKeyTest : public JournalTest {
 protected:
  fs::path secret() const { return support_ / std::string(kOperationJournalSecretName); }
};

TEST_F(JournalKeyTest, MadeOnceOwnerOnlyAndDerivedTheSameEachTime) {
  auto missing = derive_operation_journal_key(support_, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "operation_process_journal_key_unavailable:secret_missing");
  EXPECT_FALSE(fs::exists(secret()));

  auto made = derive_operation_journal_key(support_, true);
  ASSERT_TRUE(made) << made.error().text();
  struct stat facts {};
  ASSERT_EQ(::stat(secret().c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
  EXPECT_EQ(facts.st_size, 32);
  const std::string secret_bytes = test_support::read_text(secret());
  EXPECT_EQ(hex(*made), common::hex_lower(common::hmac_sha256(
                            secret_bytes, std::string(kOperationJournalKeyLabel) + std::string(1, '\0'))));

  auto again = derive_operation_journal_key(support_, false);
  ASSERT_TRUE(again);
  EXPECT_EQ(hex(*again), hex(*made));
  auto created_again = derive_operation_journal_key(support_, true);
  ASSERT_TRUE(created_again);
  EXPECT_EQ(hex(*created_again), hex(*made));
  EXPECT_EQ(test_support::read_text(secret()), secret_bytes);
  // Only the secret itself was left in the folder.
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(support_)) entries += entry.path().filename().string().starts_with(".");
  EXPECT_EQ(entries, 0u);

  EXPECT_EQ(derive_operation_journal_key(support_ / "absent", true).error().text(), "operation_process_support_invalid");
}

TEST_F(JournalKeyTest, AnInvalidSecretIsReplacedOnlyWhileNoJournalExists) {
  for (std::size_t size : {31u, 33u}) {
    SCOPED_TRACE(size);
    const std::string bad(size, 's');
    put_file(secret(), bad);
    EXPECT_EQ(derive_operation_journal_key(support_, false).error().text(),
              "operation_process_journal_key_unavailable:secret_missing");
    fs::create_directories(journals());
    put_file(journals() / "some.json", "{}");
    EXPECT_EQ(derive_operation_journal_key(support_, true).error().text(),
              "operation_process_journal_key_unavailable:secret_lost");
    EXPECT_EQ(test_support::read_text(secret()), bad);

    fs::remove(journals() / "some.json");
    auto replaced = derive_operation_journal_key(support_, true);
    ASSERT_TRUE(replaced) << replaced.error().text();
    EXPECT_EQ(fs::file_size(secret()), 32u);
    bool kept_aside = false;
    for (const auto& entry : fs::directory_iterator(support_)) {
      if (entry.path().filename().string().starts_with(std::string(kOperationJournalSecretName) + ".invalid-")) {
        kept_aside = test_support::read_text(entry.path()) == bad;
        fs::remove(entry.path());
      }
    }
    EXPECT_TRUE(kept_aside);
    fs::remove(secret());
  }
}

TEST_F(JournalKeyTest, TwoProcessesRacingCreationGetEqualKeys) {
  for (int round = 0; round < 25; ++round) {
    fs::remove(secret());
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
      children[i] = test_support::fork_running([this, i] {
        auto key = derive_operation_journal_key(support_, true);
        if (!key) ::_exit(3);
        std::ofstream(support_ / ("key-" + std::to_string(i))) << hex(*key);
      });
      ASSERT_GT(children[i], 0);
    }
    for (pid_t child : children) EXPECT_EQ(test_support::wait_exit(child), 0);
    const std::string first = test_support::read_text(support_ / "key-0");
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first, test_support::read_text(support_ / "key-1"));
    EXPECT_EQ(first, hex(*derive_operation_journal_key(support_, false)));
  }
}

TEST_F(JournalKeyTest, ACreatorKilledPartWayNeverLeavesAShortSecret) {
  std::mt19937 random(7);
  for (int round = 0; round < 30; ++round) {
    fs::remove(secret());
    const pid_t child = test_support::fork_running([this] { (void)derive_operation_journal_key(support_, true); });
    ASSERT_GT(child, 0);
    test_support::sleep_real(std::chrono::microseconds(random() % 1500));
    test_support::kill_and_reap(child);
    if (fs::exists(secret())) {
      EXPECT_EQ(fs::file_size(secret()), 32u) << round;
      EXPECT_TRUE(derive_operation_journal_key(support_, false)) << round;
    } else {
      EXPECT_TRUE(derive_operation_journal_key(support_, true)) << round;
    }
  }
}

}  // namespace
}  // namespace quillory::stage_host::testing
