#include "diagnostics/product_events.h"

#include <chrono>
#include <iostream>
#include <string>

#include "common/json.h"
#include "local_state/connection.h"
#include "local_state/local_client.h"
#include "local_state/product_events.h"
#include "local_state/settings.h"
#include "platform/clock.h"
#include "platform/process.h"

#ifndef QUILLORY_APP_VERSION
#define QUILLORY_APP_VERSION "0.0.0"
#endif

namespace quillory::diagnostics {

namespace {

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(platform::clock().wall_now().time_since_epoch())
      .count();
}

}  // namespace

bool track_product_event(const std::filesystem::path& db_path, std::string_view event,
                         const nlohmann::json& properties) {
  auto report = [&](const std::string& detail) {
    std::cerr << ("product_event_unrecorded:" + std::string(event) + ":" + detail + "\n");
    return false;
  };
  auto connection = local_state::open_local_state_db(db_path);
  if (!connection) return report(connection.error().text());
  auto client_id = local_state::read_or_create_local_client_id(*connection);
  if (!client_id) return report(client_id.error().text());
  auto test_machine = local_state::is_telemetry_test_machine(*connection);
  const std::int64_t at = now_ms();
  nlohmann::json body = {
      {"appVersion", QUILLORY_APP_VERSION},
      {"eventName", std::string(event)},
      {"localClientId", *client_id},
      {"metadata", properties.is_object() ? properties : nlohmann::json::object()},
      {"occurredAtMs", at},
      {"runtimeOs", "linux"},
      {"source", "quillory-desktop"},
      {"testMode", (test_machine && *test_machine) || telemetry_test_mode()},
  };
  auto stored = local_state::insert_product_event_row(*connection, at, event,
                                                      common::write_json_sorted_compact(body), 0, at);
  if (!stored) return report(stored.error().text());
  return *stored;
}

bool usage_data_allowed(const std::filesystem::path& db_path) {
  auto connection = local_state::open_local_state_db(db_path);
  if (!connection) return false;
  auto off = local_state::read_setting(*connection, local_state::setting_keys::usage_data_off);
  return off && !*off;
}

bool post_product_event_direct(std::string_view, const nlohmann::json&, bool) { return false; }

bool telemetry_test_mode() { return platform::environment_value("QUILLORY_TELEMETRY_TEST_MODE") == "1"; }

}  // namespace quillory::diagnostics
