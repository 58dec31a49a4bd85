#include "coding_agents/identifiers.h"

namespace quillory::coding_agents {

bool is_short_lowercase_identifier(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  if (text.front() < 'a' || text.front() > 'z') return false;
  for (char c : text.substr(1)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace quillory::coding_agents
