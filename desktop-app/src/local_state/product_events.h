#pragma once
// Two durable queues that other subsystems keep in the state database: the product-event
// outbox that the telemetry sender drains, and each interface session's first-open thread.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "local_state/connection.h"

namespace quillory::local_state {

// The outbox keeps at most this many rows; failure events are the last to be dropped.
inline constexpr std::int64_t kProductEventOutboxMaxRows = 2000;

// A queued product event as the sender reads it.
struct ProductEventRow {
  std::int64_t id = 0;
  std::int64_t created_at_ms = 0;
  std::string event_name;
  std::string body;
  std::uint32_t attempts = 0;
  friend bool operator==(const ProductEventRow&, const ProductEventRow&) = default;
};

// Queues one event and trims the outbox to its cap (oldest ordinary events first, then the
// oldest events named "..._failed"). False, with nothing written, while usage data is off.
[[nodiscard]] common::Result<bool> insert_product_event_row(LocalStateConnection& connection,
                                                            std::int64_t created_at_ms,
                                                            std::string_view event_name,
                                                            std::string_view body, std::uint32_t attempts,
                                                            std::int64_t next_attempt_at_ms);
// The rows due at `now_ms`, in recording order, at most `limit` of them.
[[nodiscard]] common::Result<std::vector<ProductEventRow>> list_due_product_event_rows(
    LocalStateConnection& connection, std::int64_t now_ms, std::int64_t limit);
// Sets a row's attempt count and next due time; a missing row is no error.
[[nodiscard]] common::Result<void> reschedule_product_event_row(LocalStateConnection& connection,
                                                                std::int64_t id, std::uint32_t attempts,
                                                                std::int64_t next_attempt_at_ms);
// The earliest due time of any queued row; none for an empty outbox.
[[nodiscard]] common::Result<std::optional<std::int64_t>> earliest_product_event_due_time(
    LocalStateConnection& connection);

struct FirstOpenThread {
  nlohmann::json thread;
  bool flushed = false;
};

// Stores the session's thread as compact JSON; a second store replaces it and clears the
// flushed mark.
[[nodiscard]] common::Result<void> store_first_open_thread(LocalStateConnection& connection,
                                                           std::string_view session_id,
                                                           const nlohmann::json& thread);
// None when the session has no row; "first_open_thread_invalid" when the stored text is not JSON.
[[nodiscard]] common::Result<std::optional<FirstOpenThread>> load_first_open_thread(
    LocalStateConnection& connection, std::string_view session_id);

}  // namespace quillory::local_state
