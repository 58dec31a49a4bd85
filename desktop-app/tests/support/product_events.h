#pragma once
// The product events a test made the program queue, read back from the state database's outbox.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "local_state/connection.h"
#include "local_state/product_events.h"

namespace quillory::test_support {

// The metadata of every queued event of that name, oldest first; a failed read is a test failure.
inline std::vector<nlohmann::json> queued_product_events(const std::filesystem::path& db_path, std::string_view name) {
  std::vector<nlohmann::json> found;
  auto connection = local_state::open_local_state_db(db_path);
  EXPECT_TRUE(connection) << (connection ? "" : connection.error().text());
  if (!connection) return found;
  auto rows = local_state::list_due_product_event_rows(*connection, std::numeric_limits<std::int64_t>::max(), 1000);
  EXPECT_TRUE(rows);
  if (!rows) return found;
  for (const auto& row : *rows) {
    if (row.event_name == name) found.push_back(nlohmann::json::parse(row.body)["metadata"]);
  }
  return found;
}

}  // namespace quillory::test_support
