#include "engine_agent/step_words.h"

#include <algorithm>
#include <iostream>

namespace quillory::engine_agent {

std::string code_word_or_unknown(std::string_view text) {
  const bool word = !text.empty() && text.size() <= 64 &&
                    std::ranges::all_of(text, [](char c) { return (c >= 'a' && c <= 'z') || c == '.' || c == '_'; });
  return word ? std::string(text) : std::string("unknown");
}

std::optional<FailedStepItem> failed_step_item(const turn_records::CoordinatorToolCall&) {
  std::cerr << (std::string(kFailedStepItemNotBuilt) + "\n");
  return std::nullopt;
}

}  // namespace quillory::engine_agent
