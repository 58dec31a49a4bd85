#pragma once
// Small text checks of what the outside coding agents accept.

#include <string_view>

namespace quillory::coding_agents {

// 1 to 32 characters: a lower-case ASCII letter, then lower-case ASCII letters, digits, "_" or
// "-". The form of a reasoning effort that an agent may name beyond low, medium and high.
[[nodiscard]] bool is_short_lowercase_identifier(std::string_view text);

}  // namespace quillory::coding_agents
