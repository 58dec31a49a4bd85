// The product-event outbox, first-open threads and the usage-data switch that empties the
// outbox.

#include "local_state/product_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "local_state/detail/query.h"
#include "local_state/local_client.h"
#include "local_state/settings.h"
#include "local_state/usage_data.h"
#include "local_state_fixture.h"

namespace quillory::local_state::testing {
namespace {

class ProductEventsTest : public ConnectedLocalStateTest {
 protected:

  bool queue(const std::string& name, std::int64_t created = 1, std::int64_t due = 0) {
    auto stored = insert_product_event_row(db(), created, name, "{}", 0, due);
    EXPECT_TRUE(stored.has_value()) << stored.error().text();
    return stored.value_or(false);
  }
  // Fills the outbox with `count` rows in one transaction, names given by `name_of(i)`.
  template <class NameOf>
  void fill(int count, NameOf name_of) {
    auto transaction = db().begin_transaction();
    ASSERT_TRUE(transaction.has_value());
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(detail::execute(db(),
                                  "INSERT INTO product_row_outbox(created_at_ms,event_name,body,attempts,"
                                  "next_attempt_at_ms) VALUES(?1,?2,'{}',0,0)",
                                  std::int64_t{i}, name_of(i))
                      .has_value());
    }
    ASSERT_TRUE(transaction->commit().has_value());
  }
  std::int64_t count() {
    return std::stoll(**detail::query_text(db(), "SELECT COUNT(*) FROM product_row_outbox"));
  }
  std::vector<std::string> names() {
    return *detail::query_texts(db(), "SELECT event_name FROM product_row_outbox ORDER BY id");
  }

};

TEST_F(ProductEventsTest, DueRowsComeInRecordingOrderAndKeepTheirRetryTimes) {
  EXPECT_EQ(*earliest_product_event_due_time(db()), std::nullopt);
  ASSERT_TRUE(queue("desktop.a", 10, 500));
  ASSERT_TRUE(queue("desktop.b", 11, 100));
  ASSERT_TRUE(queue("desktop.c", 12, 900));
  EXPECT_EQ(*earliest_product_event_due_time(db()), std::optional<std::int64_t>(100));

  ASSERT_OK_AND_ASSIGN(due, list_due_product_event_rows(db(), 500, 200));
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].event_name, "desktop.a");  // by id, not by due time
  EXPECT_EQ(due[1].event_name, "desktop.b");
  EXPECT_EQ(due[0].created_at_ms, 10);

  // A failed send moves the row back; it is not due again until its new time.
  ASSERT_TRUE(reschedule_product_event_row(db(), due[0].id, 3, 2000).has_value());
  ASSERT_TRUE(reschedule_product_event_row(db(), 9999, 1, 1).has_value());  // missing id: no error
  ASSERT_OK_AND_ASSIGN(later, list_due_product_event_rows(db(), 1000, 200));
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[0].event_name, "desktop.b");
  EXPECT_EQ(later[1].event_name, "desktop.c");
  EXPECT_EQ(*earliest_product_event_due_time(db()), std::optional<std::int64_t>(100));
  ASSERT_OK_AND_ASSIGN(all, list_due_product_event_rows(db(), 2000, 200));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].event_name, "desktop.a");
  EXPECT_EQ(all[0].attempts, 3u);

  // The order and the times survive the connection.
  connection_.reset();
  connection_.emplace(open());
  ASSERT_OK_AND_ASSIGN(reopened, list_due_product_event_rows(db(), 2000, 200));
  EXPECT_EQ(reopened, all);
}

TEST_F(ProductEventsTest, ListsAtMostTheLimitAndRefusesAttemptsPast32Bits) {
  fill(500, [](int i) { return "desktop.e" + std::to_string(i); });
  ASSERT_OK_AND_ASSIGN(first, list_due_product_event_rows(db(), 0, 200));
  ASSERT_EQ(first.size(), 200u);
  EXPECT_EQ(first.front().event_name, "desktop.e0");
  EXPECT_EQ(first.back().event_name, "desktop.e199");

  ASSERT_TRUE(
      detail::execute(db(), "UPDATE product_row_outbox SET attempts=4294967296 WHERE event_name='desktop.e3'")
          .has_value());
  auto broken = list_due_product_event_rows(db(), 0, 200);
  ASSERT_FALSE(broken.has_value());
  EXPECT_THAT(broken.error().text(), ::testing::StartsWith("local_database_failed:"));
}

TEST_F(ProductEventsTest, TheCapDropsOrdinaryEventsBeforeFailureEvents) {
  // 1999 rows: the first is a failure event (upper case counts), the rest ordinary.
  fill(1999,
       [](int i) { return i == 0 ? std::string("desktop.x_FAILED") : "desktop.e" + std::to_string(i); });
  ASSERT_TRUE(queue("desktop.new1"));
  EXPECT_EQ(count(), 2000);
  ASSERT_TRUE(queue("desktop.new2"));
  EXPECT_EQ(count(), 2000);
  std::vector<std::string> kept = names();
  EXPECT_EQ(kept.front(), "desktop.x_FAILED");
  EXPECT_EQ(kept[1], "desktop.e2");  // desktop.e1, the oldest ordinary event, went
  EXPECT_EQ(kept.back(), "desktop.new2");
  // "_" is literal in the test: "desktop.xfailed" is an ordinary event.
  ASSERT_TRUE(queue("desktop.xfailed"));
  EXPECT_EQ(names()[1], "desktop.e3");
}

TEST_F(ProductEventsTest, AFullOutboxOfFailureEventsDropsTheNewOrdinaryEvent) {
  fill(2000, [](int i) { return "desktop.e" + std::to_string(i) + "_failed"; });
  const std::vector<std::string> before = names();
  EXPECT_TRUE(queue("desktop.ordinary"));
  EXPECT_EQ(names(), before);
  // With every row a failure event, the oldest failure event goes.
  EXPECT_TRUE(queue("desktop.late_failed"));
  EXPECT_EQ(names().front(), "desktop.e1_failed");
  EXPECT_EQ(names().back(), "desktop.late_failed");
}

TEST_F(ProductEventsTest, UsageDataOffQueuesNothingAndEmptiesTheOutbox) {
  ASSERT_TRUE(queue("desktop.a"));
  ASSERT_TRUE(write_usage_data_choice(db(), false).has_value());
  EXPECT_EQ(count(), 0);
  ASSERT_OK_AND_ASSIGN(stored, insert_product_event_row(db(), 1, "desktop.b", "{}", 0, 0));
  EXPECT_FALSE(stored);
  EXPECT_EQ(count(), 0);
  // Already off: the outbox is emptied again all the same.
  fill(3, [](int i) { return "desktop.e" + std::to_string(i); });
  ASSERT_TRUE(write_usage_data_choice(db(), false).has_value());
  EXPECT_EQ(count(), 0);
  EXPECT_FALSE(std::filesystem::exists(db_path_.parent_path() / kLocalClientFileName));

  // On again: the outbox is left alone and the local client file comes back.
  fill(2, [](int i) { return "desktop.e" + std::to_string(i); });
  ASSERT_TRUE(write_usage_data_choice(db(), true).has_value());
  EXPECT_EQ(count(), 2);
  EXPECT_TRUE(*is_usage_data_on(db()));
  auto record = read_local_client_file(db_path_);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->local_client_id, *read_or_create_local_client_id(db()));
}

TEST_F(ProductEventsTest, FirstOpenThreads) {
  EXPECT_EQ(*load_first_open_thread(db(), "s1"), std::nullopt);
  ASSERT_TRUE(store_first_open_thread(db(), "s1", nlohmann::json{{"b", 1}, {"a", {1, 2}}}).has_value());
  EXPECT_EQ(**detail::query_text(db(), "SELECT thread FROM first_open_threads WHERE session_id='s1'"),
            R"({"a":[1,2],"b":1})");
  ASSERT_TRUE(
      detail::execute(db(), "UPDATE first_open_threads SET flushed=1 WHERE session_id=?1", "s1").has_value());
  EXPECT_TRUE((*load_first_open_thread(db(), "s1"))->flushed);

  // A second store replaces the thread and clears the flushed mark; strings and numbers stay so.
  ASSERT_TRUE(store_first_open_thread(db(), "s1", nlohmann::json("thread-7")).has_value());
  ASSERT_OK_AND_ASSIGN(second, load_first_open_thread(db(), "s1"));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->thread, nlohmann::json("thread-7"));
  EXPECT_FALSE(second->flushed);
  ASSERT_TRUE(store_first_open_thread(db(), "s2", nlohmann::json(42)).has_value());
  EXPECT_EQ((*load_first_open_thread(db(), "s2"))->thread, nlohmann::json(42));

  ASSERT_TRUE(detail::execute(db(), "UPDATE first_open_threads SET thread='{oops' WHERE session_id='s2'")
                  .has_value());
  EXPECT_ERROR(load_first_open_thread(db(), "s2"), "first_open_thread_invalid");
}

}  // namespace
}  // namespace quillory::local_state::testing
