#include "director/agent_calls.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "common/text.h"

namespace quillory::director {
namespace {

struct TurnAgentCalls {
  std::map<std::string, std::optional<std::string>, std::less<>> parents;
  std::map<std::string, std::string, std::less<>> roles;
};

std::mutex registry_mutex;
std::map<std::string, TurnAgentCalls, std::less<>> registry;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

}  // namespace

void record_agent_call(std::string_view turn_key, std::string_view call_id,
                       const std::optional<std::string>& parent_call_id, const std::optional<std::string>& role) {
  std::lock_guard guard(registry_mutex);
  auto entry = registry.find(turn_key);
  if (entry == registry.end()) entry = registry.emplace(std::string(turn_key), TurnAgentCalls{}).first;
  TurnAgentCalls& calls = entry->second;
  auto known = calls.parents.find(call_id);
  if (known == calls.parents.end()) {
    if (calls.parents.size() >= kMaxAgentCallsPerTurn) return;
    calls.parents.emplace(std::string(call_id), parent_call_id);
  } else {
    known->second = parent_call_id;
  }
  if (role) calls.roles.insert_or_assign(std::string(call_id), *role);
}

std::optional<std::string> role_of_call(std::string_view turn_key, std::string_view call_id) {
  std::lock_guard guard(registry_mutex);
  const auto entry = registry.find(turn_key);
  if (entry == registry.end()) return std::nullopt;
  const auto role = entry->second.roles.find(call_id);
  if (role == entry->second.roles.end()) return std::nullopt;
  return role->second;
}

std::vector<std::string> ancestors_of_call(std::string_view turn_key, std::string_view call_id) {
  std::vector<std::string> ancestors;
  std::lock_guard guard(registry_mutex);
  const auto entry = registry.find(turn_key);
  if (entry == registry.end()) return ancestors;
  const auto& parents = entry->second.parents;
  std::string_view current = call_id;
  while (ancestors.size() < kMaxCallAncestors) {
    const auto found = parents.find(current);
    if (found == parents.end() || !found->second) break;
    const std::string& parent = *found->second;
    // A loop in what the coordinator reported ends the walk instead of running it forever.
    if (parent == call_id || std::find(ancestors.begin(), ancestors.end(), parent) != ancestors.end()) break;
    ancestors.push_back(parent);
    current = ancestors.back();
  }
  return ancestors;
}

std::string agent_owner_label(const std::optional<std::string>& role) {
  if (!role) return "another agent";
  const std::string_view trimmed = common::trim_unicode_white_space(*role);
  const std::string lower = ascii_lower(trimmed);
  if (trimmed.empty() || lower == "agent") return "another agent";
  if (lower.ends_with("agent")) return "the " + std::string(trimmed);
  return "the " + std::string(trimmed) + " agent";
}

void remove_turn_agent_calls(std::string_view turn_key) {
  std::lock_guard guard(registry_mutex);
  if (const auto entry = registry.find(turn_key); entry != registry.end()) registry.erase(entry);
}

void reset_agent_calls_for_tests() {
  std::lock_guard guard(registry_mutex);
  registry.clear();
}

}  // namespace quillory::director
