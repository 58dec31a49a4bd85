#include "director/turn_output_events.h"

#include <type_traits>
#include <variant>

#include "director/assistant_text.h"
#include "director/own_ai_usage.h"
#include "director/turn_asks.h"
#include "director/turn_stall.h"
#include "director/turn_thread_facts.h"
#include "director/turn_tool_events.h"

namespace quillory::director {

void apply_turn_output_event(TurnOutputState& state, const CoordinatorEnvelopeEvent& event) {
  std::visit(
      [&state](const auto& value) {
        using Event = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Event, turn_records::CoordinatorToolCall>) {
          apply_tool_event(state, value);
        } else if constexpr (std::is_same_v<Event, DeltaEvent>) {
          append_assistant_delta(state, value.text, value.m);
        } else if constexpr (std::is_same_v<Event, AskEvent>) {
          handle_coordinator_ask(state, value);
        } else if constexpr (std::is_same_v<Event, ThreadEvent>) {
          save_thread_id_early(state, value.thread_id);
        } else if constexpr (std::is_same_v<Event, StallEvent>) {
          check_turn_stall(state, value.after_ms, value.silence);
        } else if constexpr (std::is_same_v<Event, LimitsEvent>) {
          save_own_ai_usage(state, value);
        } else if constexpr (std::is_same_v<Event, FactEvent>) {
          record_launch_fact(state, value.fact, value.value);
        }
      },
      event);
}

}  // namespace quillory::director
