#pragma once
// Sorting the refusal text an AI provider gave for a Claude account that may not use Claude
// Code. The last class found is remembered for the whole process.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillory::coding_agents {

enum class ClaudeCodeRefusal : std::uint8_t { organisation_disabled, region, no_access };

// Looks, letter case ignored, for the known phrases in this order: organisation disabled,
// region, no access. Remembers the class found (a text with none leaves the memory as it was).
std::optional<ClaudeCodeRefusal> classify_claude_code_refusal(std::string_view text);
// The class the last successful classification found.
std::optional<ClaudeCodeRefusal> last_claude_code_refusal();

}  // namespace quillory::coding_agents
