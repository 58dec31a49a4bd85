#pragma once
// Preference writes that reach beyond the settings table: the product usage-data switch
// (which also empties the event outbox and brings the local client file in line) and the
// markers that send the director's whole history to clean-up.

#include <cstdint>

#include "common/result.h"
#include "local_state/connection.h"

namespace quillory::local_state {

// On removes `usage_data_off`; off stores it and drops every queued product event. Either way
// the local client file beside the database is then synced; a failed sync is reported on
// standard error only.
[[nodiscard]] common::Result<void> write_usage_data_choice(LocalStateConnection& connection, bool on);

// Marks the whole history for clean-up ("all", over "unreadable") and clears every chat's
// agent thread id; gives the number of chats changed.
[[nodiscard]] common::Result<std::int64_t> mark_all_director_history_for_cleanup(
    LocalStateConnection& connection);
// The same with "unreadable", which never overwrites an existing marker.
[[nodiscard]] common::Result<std::int64_t> mark_director_history_unreadable(LocalStateConnection& connection);

}  // namespace quillory::local_state
