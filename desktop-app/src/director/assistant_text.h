#pragma once
// The assistant's streamed reply: the pieces of each assistant message collected in the turn's
// state as they arrive, and written into the chat as assistant messages when the turn body
// asks (a message made at its first write, rewritten with the whole text after that).

#include <chrono>
#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "director/turn_output_state.h"

namespace quillory::director {

inline constexpr std::string_view kAssistantTextOversize = "local_director_assistant_text_oversize";
// The largest text of one assistant message, after trimming white space at both ends.
inline constexpr std::size_t kAssistantTextMaxBytes = 200'000;

// Adds a piece of text to the message with index `m`; an index at or past the end starts a new
// message (never a gap). The first piece that is not blank stamps the turn's first text.
void append_assistant_delta(TurnOutputState& state, std::string_view text, std::uint64_t m);

// Writes every message whose text changed and is not blank, trimmed, in index order, and notes
// `now` as the last write. A message over 200,000 bytes is not written: the others are, and the
// call then fails with "local_director_assistant_text_oversize". A stopped turn or a failed
// write leaves the message to be written by a later call.
[[nodiscard]] common::Result<void> apply_assistant_text(TurnOutputState& state,
                                                        std::chrono::steady_clock::time_point now);

}  // namespace quillory::director
