#pragma once
// Product events: recorded through the state database's outbox, from which the telemetry
// sender delivers them, or handed straight to the service when the database cannot be used.

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillory::diagnostics {

// Queues the event with its properties (an object) in the outbox of the database at `db_path`,
// stamped with this install's client id, the program's version and the time. True when stored;
// false while usage data is off. A failure is written to standard error as
// "product_event_unrecorded:<event>:<detail>" and answers false.
bool track_product_event(const std::filesystem::path& db_path, std::string_view event,
                         const nlohmann::json& properties);

// True when usage data may be sent: the settings row "usage_data_off" is absent. A database
// that cannot be read answers false.
bool usage_data_allowed(const std::filesystem::path& db_path);

// Sends the event to the service at once. This build has no service client, so nothing is
// sent and the answer is false.
bool post_product_event_direct(std::string_view event, const nlohmann::json& properties, bool test_mode);

// True when product events are marked as test events (QUILLORY_TELEMETRY_TEST_MODE is "1").
bool telemetry_test_mode();

}  // namespace quillory::diagnostics
