#include "coding_agents/refusals.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <string>
#include <utility>

namespace quillory::coding_agents {
namespace {

std::mutex g_last_mutex;
std::optional<ClaudeCodeRefusal> g_last;

constexpr std::array<std::pair<std::string_view, ClaudeCodeRefusal>, 6> kPhrases{{
    {"has disabled claude subscription access", ClaudeCodeRefusal::organisation_disabled},
    {"claude code access has not been granted", ClaudeCodeRefusal::organisation_disabled},
    {"unavailable in region", ClaudeCodeRefusal::region},
    {"not available in your country", ClaudeCodeRefusal::region},
    {"does not have access to claude code", ClaudeCodeRefusal::no_access},
    {"max or pro is required", ClaudeCodeRefusal::no_access},
}};

}  // namespace

std::optional<ClaudeCodeRefusal> classify_claude_code_refusal(std::string_view text) {
  std::string lowered(text);
  std::ranges::transform(lowered, lowered.begin(),
                         [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  for (const auto& [phrase, refusal] : kPhrases) {
    if (lowered.find(phrase) != std::string::npos) {
      std::lock_guard guard(g_last_mutex);
      g_last = refusal;
      return refusal;
    }
  }
  return std::nullopt;
}

std::optional<ClaudeCodeRefusal> last_claude_code_refusal() {
  std::lock_guard guard(g_last_mutex);
  return g_last;
}

}  // namespace quillory::coding_agents
