#include "director/assistant_text.h"

#include "common/text.h"
#include "director/turn_chat_write.h"
#include "director/turn_preparation.h"
#include "local_state/messages.h"

namespace quillory::director {

void append_assistant_delta(TurnOutputState& state, std::string_view text, std::uint64_t m) {
  if (!state.first_text_seen && !common::trim_unicode_white_space(text).empty()) {
    state.first_text_seen = true;
    stamp_turn_first_text(state.turn.turn_key);
  }
  auto& segments = state.text_segments;
  if (m >= segments.size()) {
    segments.emplace_back();
    m = segments.size() - 1;
  }
  AssistantTextSegment& segment = segments[m];
  segment.text.append(text);
  segment.dirty = true;
}

common::Result<void> apply_assistant_text(TurnOutputState& state, std::chrono::steady_clock::time_point now) {
  bool oversize = false;
  const std::size_t count = state.text_segments.size();
  for (std::size_t index = 0; index < count; ++index) {
    AssistantTextSegment& segment = state.text_segments[index];
    if (!segment.dirty) continue;
    const std::string_view trimmed = common::trim_unicode_white_space(segment.text);
    if (trimmed.empty()) continue;
    if (trimmed.size() > kAssistantTextMaxBytes) {
      segment.dirty = false;
      oversize = true;
      continue;
    }
    bool written = false;
    if (segment.message_id) {
      const auto result = write_turn_chat(state, [&](local_state::LocalStateConnection& connection) {
        return local_state::update_assistant_message_content(connection, state.chat_id, *segment.message_id, trimmed);
      });
      written = result && *result;
    } else {
      const auto result = write_turn_chat(state, [&](local_state::LocalStateConnection& connection) {
        return local_state::insert_chat_message(connection, state.chat_id, "assistant", trimmed);
      });
      if (result && *result) {
        segment.message_id = (*result)->id;
        written = true;
      }
    }
    if (written) {
      ++state.changes;
      segment.dirty = false;
    }
  }
  state.last_text_write = now;
  if (oversize) return std::unexpected(common::ErrorText(std::string(kAssistantTextOversize)));
  return common::ok();
}

}  // namespace quillory::director
