#include "director/agent_file_leases.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "director/agent_calls.h"
#include "director/turn_preparation.h"

namespace quillory::director {
namespace {

std::mutex notices_mutex;
std::map<std::string, std::vector<turn_records::HeldPathEntry>, std::less<>> held_path_notices;

std::vector<std::string_view> changed_paths(std::string_view detail) {
  std::vector<std::string_view> lines;
  while (!detail.empty()) {
    const std::size_t feed = detail.find('\n');
    lines.push_back(detail.substr(0, feed));
    detail = feed == std::string_view::npos ? std::string_view() : detail.substr(feed + 1);
  }
  return lines;
}

// Whether the writer may take a file whose lease is `held`: the lease is the writer's own turn's
// and was taken by the main agent, by the writer itself or by one of its ancestors.
bool writer_takes(const stage_host::AgentFileLease& held, const stage_host::AgentFileLease& writer, const std::vector<std::string>& ancestors) {
  if (held.turn != writer.turn) return false;
  if (!held.parent_call_id) return true;
  if (writer.parent_call_id && *held.parent_call_id == *writer.parent_call_id) return true;
  return std::find(ancestors.begin(), ancestors.end(), *held.parent_call_id) != ancestors.end();
}

void add_held_path_notice(std::string_view turn_key, turn_records::HeldPathEntry entry) {
  std::lock_guard guard(notices_mutex);
  auto& notices = held_path_notices[std::string(turn_key)];
  if (notices.size() >= kMaxHeldPathNotices) return;
  notices.push_back(std::move(entry));
}

}  // namespace

void apply_file_change_leases(const TurnOutputState& state, const turn_records::CoordinatorToolCall& event) {
  const std::string& turn_key = state.turn.turn_key;
  const auto folder = turn_project_folder(turn_key);
  if (!folder) return;
  if (!event.detail) return;
  const std::vector<std::string_view> lines = changed_paths(*event.detail);
  if (lines.empty()) return;

  stage_host::AgentFileLease writer{"turn-" + turn_key, state.chat_id, std::string(kMainAgentLabel), "main agent",
                        event.parent_call_id};
  std::vector<std::string> ancestors;
  if (event.parent_call_id) {
    const std::optional<std::string> role = role_of_call(turn_key, *event.parent_call_id);
    writer.role = role.value_or("agent");
    writer.label = agent_owner_label(role);
    ancestors = ancestors_of_call(turn_key, *event.parent_call_id);
  }
  // Folder texts are compared as they are: on this platform two folders differing only in
  // letter case are two games.
  const std::string& project_key = folder->folder;

  std::vector<turn_records::HeldPathEntry> overwrites;
  {
    auto& table = stage_host::project_path_lock_table();
    std::lock_guard lock(table.mutex);
    if (stage_host::prune_exited_holders(table)) stage_host::notify_waiters(table);
    for (const std::string_view line : lines) {
      const auto path = canonical_project_path_key(line);
      if (!path) continue;
      const std::pair<std::string, std::string> key{project_key, path->key};
      const auto held = table.leases.find(key);
      if (held == table.leases.end() || writer_takes(held->second, writer, ancestors)) {
        stage_host::add_turn_held_path(table, writer.turn, path->display);
        table.leases.insert_or_assign(key, writer);
        continue;
      }
      table.overwrite_log.push_back(stage_host::LeaseOverwriteRecord{writer, path->display, held->second.label});
      overwrites.push_back(turn_records::HeldPathEntry{path->display, held->second.label});
    }
  }

  for (auto& overwrite : overwrites) {
    std::fprintf(stderr, "agent_lease_overwritten chat=%s writer=%s path=%s held_by=%s\n", state.chat_id.c_str(),
                 writer.parent_call_id ? writer.parent_call_id->c_str() : "turn", overwrite.path.c_str(),
                 overwrite.held_by.c_str());
    add_held_path_notice(turn_key, std::move(overwrite));
  }
}

LeaseOverwriteSummary summarize_lease_overwrites() {
  LeaseOverwriteSummary summary;
  auto& table = stage_host::project_path_lock_table();
  std::lock_guard lock(table.mutex);
  for (const auto& record : table.overwrite_log) {
    if (!record.writer.parent_call_id) continue;
    summary[record.writer.chat_id][*record.writer.parent_call_id].emplace_back(record.display_path, record.held_by);
  }
  return summary;
}

std::vector<turn_records::HeldPathEntry> take_held_path_notices(std::string_view turn_key) {
  std::lock_guard guard(notices_mutex);
  const auto found = held_path_notices.find(turn_key);
  if (found == held_path_notices.end()) return {};
  std::vector<turn_records::HeldPathEntry> notices = std::move(found->second);
  held_path_notices.erase(found);
  return notices;
}

void reset_held_path_notices_for_tests() {
  std::lock_guard guard(notices_mutex);
  held_path_notices.clear();
}

}  // namespace quillory::director
