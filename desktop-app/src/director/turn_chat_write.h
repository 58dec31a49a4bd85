#pragma once
// The one way the consumers of a turn's output write into the turn's chat: under the turn
// control's lock, after reading its stop flag, on a connection opened for that write. A stop
// therefore sees every write either finished before it or never made.

#include <filesystem>
#include <optional>
#include <type_traits>
#include <utility>

#include "common/result.h"
#include "director/turn_output_state.h"
#include "local_state/connection.h"

namespace quillory::director {

// Runs `write(connection)` on the state database under the control's lock unless the turn is
// stopped (or has no control to stop it by: a write the stop could not order is not made). None
// when nothing was written for that reason; the write's result otherwise, a failed open included.
template <class Write>
auto write_turn_chat(const SharedOperationControl& control, const std::filesystem::path& state_database,
                     Write&& write) -> std::optional<std::invoke_result_t<Write, local_state::LocalStateConnection&>> {
  using Written = std::invoke_result_t<Write, local_state::LocalStateConnection&>;
  if (!control) return std::nullopt;
  std::lock_guard lock(control->chat_write);
  if (control->stop.load()) return std::nullopt;
  auto connection = local_state::open_local_state_db(state_database);
  if (!connection) return Written(std::unexpected(connection.error()));
  return std::optional<Written>(std::forward<Write>(write)(*connection));
}

// The same for the chat of a turn's output state.
template <class Write>
auto write_turn_chat(const TurnOutputState& state, Write&& write)
    -> std::optional<std::invoke_result_t<Write, local_state::LocalStateConnection&>> {
  return write_turn_chat(state.turn.control, state.state_database, std::forward<Write>(write));
}

}  // namespace quillory::director
