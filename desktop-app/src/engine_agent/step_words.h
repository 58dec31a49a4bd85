#pragma once
// Small readers of the engine agent's step records that the turn's summaries share.

#include <optional>
#include <string>
#include <string_view>

#include "turn_records/chat_content.h"

namespace quillory::engine_agent {

inline constexpr std::string_view kFailedStepItemNotBuilt = "failed_step_item_not_built";

// A copy of `text` when it is 1 to 64 bytes of a-z, "." and "_"; else "unknown".
[[nodiscard]] std::string code_word_or_unknown(std::string_view text);

// What a failed step with source text gives to the turn's events.
struct FailedStepItem {
  std::string text;
  std::optional<std::string> code;
  std::string source;
  friend bool operator==(const FailedStepItem&, const FailedStepItem&) = default;
};

// The item of a failed step that carries source text. The step records of this build carry no
// source text for the engine agent to read, so no item is made: each call writes the line
// "failed_step_item_not_built" to standard error and gives none.
[[nodiscard]] std::optional<FailedStepItem> failed_step_item(const turn_records::CoordinatorToolCall& step);

}  // namespace quillory::engine_agent
