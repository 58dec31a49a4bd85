#include "stage_host/project_path_locks.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/process_info.h"

namespace quillory::stage_host {
namespace {

constexpr std::chrono::milliseconds wait_slice{250};
constexpr std::size_t max_turn_paths = 4096;
constexpr std::string_view shared_files_path = "res://project.godot";

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // Each byte of an ill-formed sequence becomes a replacement character of its own.
    if (const common::Utf8Sequence sequence = common::utf8_sequence_at(text, at); sequence.valid) {
      out.append(text.substr(at, sequence.length));
      at += sequence.length;
    } else {
      out.append("\xEF\xBF\xBD");
      ++at;
    }
  }
  return out;
}

std::string holder_text(const PathLockHolder& held, const PathLockHolder& requester) {
  if (held.chat_id == requester.chat_id) return held.label;
  return held.label + " in another chat on this game";
}

common::ErrorText refusal(const std::string& display_path, const PathLockHolder& held,
                          const PathLockHolder& requester) {
  const std::string who = holder_text(held, requester);
  if (display_path == shared_files_path) {
    return common::ErrorText(
        "file_held_by_another_agent: The project's shared files (project.godot with its settings and input "
        "actions, import settings, files being moved or deleted) are being changed by " +
        who + ". Read them, change something else, or hand this change back.");
  }
  return common::ErrorText("file_held_by_another_agent: " + display_path + " is being edited by " + who +
                           "; read it, pick another file, or hand the change back.");
}

std::chrono::steady_clock::time_point deadline_from(std::chrono::steady_clock::time_point now,
                                                    std::chrono::nanoseconds limit) {
  if (limit <= std::chrono::nanoseconds::zero()) return now;
  const auto room = std::chrono::steady_clock::time_point::max() - now;
  if (limit >= room) return std::chrono::steady_clock::time_point::max();
  return now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit);
}

std::atomic<std::uint64_t> creator_operation_counter{0};

constexpr std::size_t label_base_characters = 40;
constexpr std::chrono::seconds presence_lifetime{600};

bool same_agent(const PathLockHolder& a, const PathLockHolder& b) {
  return a.holder_key == b.holder_key && a.tag == b.tag;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

// Whether the UTF-8 sequence is a code point below 32 or from 127 to 159.
bool is_control_character(std::string_view sequence) {
  const auto first = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return first < 32 || first == 127;
  return sequence.size() == 2 && first == 0xC2 && static_cast<unsigned char>(sequence[1]) <= 0x9F;
}

std::string label_base_of(std::string_view kind) {
  std::string kept;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < kind.size() && characters < label_base_characters;) {
    const common::Utf8Sequence sequence = common::utf8_sequence_at(kind, at);
    const std::size_t length = sequence.valid ? sequence.length : 1;
    const std::string_view piece = kind.substr(at, length);
    at += length;
    if (piece == "(" || piece == ")" || piece == ":" || is_control_character(piece)) continue;
    // A stray byte is kept as the replacement character, so the label stays valid text.
    kept.append(sequence.valid ? piece : std::string_view("\xEF\xBF\xBD"));
    ++characters;
  }
  std::string base(common::trim_unicode_white_space(kept));
  return base.empty() ? std::string("agent") : base;
}

}  // namespace

ProjectPathLockTable& project_path_lock_table() {
  static ProjectPathLockTable table;
  return table;
}

void notify_waiters(ProjectPathLockTable& table) {
  ++table.wake_generation;
  table.changed.notify_all();
}

std::string project_lock_namespace(const path_policy::ProjectRoot& root) { return replace_invalid_utf8(root.path()); }

std::optional<LockPath> normalize_lock_path(std::string_view text) {
  std::string rest(common::trim_unicode_white_space(text));
  std::replace(rest.begin(), rest.end(), '\\', '/');
  std::string_view view = rest;
  if (view.starts_with("res://")) view.remove_prefix(6);
  if (view.find("://") != std::string_view::npos) return std::nullopt;
  // Cleaned lexically so that every spelling of one file meets the same lease; the disk is
  // never asked (the file may not exist yet).
  std::vector<std::string_view> segments;
  while (!view.empty()) {
    const std::size_t slash = view.find('/');
    const std::string_view segment = view.substr(0, slash);
    view = slash == std::string_view::npos ? std::string_view() : view.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  if (segments.empty()) return std::nullopt;
  std::string key;
  for (const auto segment : segments) {
    if (!key.empty()) key.push_back('/');
    key.append(segment);
  }
  return LockPath{key, "res://" + key};
}

bool holder_is_compatible(const PathLockHolder& held, const PathLockHolder& requester,
                          const std::vector<std::string>& accepted_tags) {
  if (held.holder_key != requester.holder_key) return false;
  if (!held.tag) return true;
  if (requester.tag && *requester.tag == *held.tag) return true;
  return std::find(accepted_tags.begin(), accepted_tags.end(), *held.tag) != accepted_tags.end();
}

bool prune_exited_holders(ProjectPathLockTable& table) {
  std::set<std::string> ended;
  std::set<std::string> decided;
  const auto decide = [&](const PathLockHolder& holder) {
    if (!holder.process || !decided.insert(holder.holder_key).second) return;
    auto has_ended = platform::process_has_ended(holder.process->get());
    if (has_ended && *has_ended) ended.insert(holder.holder_key);
  };
  for (const auto& [key, hold] : table.path_holds) decide(hold.holder);
  if (table.run_slot) decide(*table.run_slot);
  for (const auto& presence : table.game_presence) decide(presence.holder);
  for (const auto& [holder, label] : table.agent_labels) decide(holder);
  if (ended.empty()) return false;
  for (const auto& key : ended) std::fprintf(stderr, "agent_lease_holder_ended owner=%s\n", key.c_str());
  return remove_matching_claims(table, [&](const PathLockHolder& holder) { return ended.contains(holder.holder_key); });
}

void add_turn_held_path(ProjectPathLockTable& table, std::string_view turn_text, const std::string& display_path) {
  if (!turn_text.starts_with("turn-")) return;
  auto& paths = table.turn_paths[std::string(turn_text)];
  if (paths.size() >= max_turn_paths) return;
  paths.insert(display_path);
}

void record_turn_path(ProjectPathLockTable& table, const PathLockHolder& requester, const std::string& display_path) {
  add_turn_held_path(table, requester.holder_key, display_path);
}

common::Result<void> acquire_project_path_locks(std::string_view game_namespace, const std::vector<std::string>& paths,
                                                const PathLockHolder& requester,
                                                const std::vector<std::string>& accepted_tags,
                                                std::chrono::nanoseconds deadline, const ClaimGiveUp& give_up) {
  std::vector<LockPath> wanted;
  for (const auto& text : paths) {
    if (auto path = normalize_lock_path(text)) wanted.push_back(std::move(*path));
  }
  if (wanted.empty()) return common::ok();

  auto& clock = platform::clock();
  const auto deadline_at = deadline_from(clock.now(), deadline);
  const std::string space(game_namespace);
  auto& table = project_path_lock_table();
  std::unique_lock lock(table.mutex);
  for (;;) {
    if (prune_exited_holders(table)) notify_waiters(table);

    const PathHold* conflict = nullptr;
    const LockPath* conflict_path = nullptr;
    for (const auto& path : wanted) {
      auto found = table.path_holds.find({space, path.key});
      if (found == table.path_holds.end() || holder_is_compatible(found->second.holder, requester, accepted_tags)) {
        continue;
      }
      conflict = &found->second;
      conflict_path = &path;
      break;
    }
    if (conflict == nullptr) {
      for (const auto& path : wanted) {
        record_turn_path(table, requester, path.display);
        table.path_holds.insert_or_assign({space, path.key}, PathHold{requester, path.display});
      }
      return common::ok();
    }

    const auto now = clock.now();
    if (now >= deadline_at || (give_up && give_up())) {
      return std::unexpected(refusal(conflict_path->display, conflict->holder, requester));
    }
    const auto left = deadline_at - now;
    const auto slice = left < wait_slice ? std::chrono::duration_cast<std::chrono::nanoseconds>(left)
                                         : std::chrono::nanoseconds(wait_slice);
    const std::uint64_t seen = table.wake_generation;
    clock.wait_for(table.changed, lock, slice, [&] { return table.wake_generation != seen; });
  }
}

bool claim_matches_holder(std::string_view holder_key, const std::optional<std::string>& tag,
                          const PathLockHolder& holder) {
  if (holder.holder_key != holder_key) return false;
  return !tag || (holder.tag && *holder.tag == *tag);
}

bool remove_matching_claims(ProjectPathLockTable& table, const std::function<bool(const PathLockHolder&)>& matches) {
  const std::size_t holds_before = table.path_holds.size();
  std::erase_if(table.path_holds, [&](const auto& entry) { return matches(entry.second.holder); });
  if (table.run_slot && matches(*table.run_slot)) table.run_slot.reset();
  std::erase_if(table.agent_labels, [&](const auto& entry) { return matches(entry.first); });
  std::erase_if(table.game_presence, [&](const GamePresence& entry) { return matches(entry.holder); });
  std::erase_if(table.overridden_holds, [&](const OverriddenHold& entry) { return matches(entry.reporter); });
  return table.path_holds.size() != holds_before;
}

void release_global_claim(std::string_view holder_key, const std::optional<std::string>& tag) {
  auto& table = project_path_lock_table();
  std::lock_guard lock(table.mutex);
  if (remove_matching_claims(table, [&](const PathLockHolder& holder) {
        return claim_matches_holder(holder_key, tag, holder);
      })) {
    notify_waiters(table);
  }
}

std::string assign_agent_label(const PathLockHolder& holder) {
  auto& table = project_path_lock_table();
  std::lock_guard lock(table.mutex);
  for (const auto& [labelled, label] : table.agent_labels) {
    if (same_agent(labelled, holder)) return label;
  }
  const std::string base = label_base_of(holder.kind);
  std::string candidate = base;
  const auto taken = [&](const std::string& text) {
    return std::any_of(table.agent_labels.begin(), table.agent_labels.end(),
                       [&](const auto& entry) { return equal_ignoring_ascii_case(entry.second, text); });
  };
  for (int counter = 2; taken(candidate); ++counter) candidate = base + " " + std::to_string(counter);
  table.agent_labels.emplace_back(holder, candidate);
  return candidate;
}

bool note_agent_on_game(std::string_view game_key, const PathLockHolder& holder) {
  auto& table = project_path_lock_table();
  std::lock_guard lock(table.mutex);
  if (prune_exited_holders(table)) notify_waiters(table);
  const auto now = platform::clock().now();
  std::erase_if(table.game_presence, [&](const GamePresence& entry) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - entry.last_seen) >= presence_lifetime;
  });
  auto mine = std::find_if(table.game_presence.begin(), table.game_presence.end(), [&](const GamePresence& entry) {
    return entry.game_key == game_key && same_agent(entry.holder, holder);
  });
  if (mine != table.game_presence.end()) {
    mine->last_seen = now;
  } else {
    table.game_presence.push_back(GamePresence{std::string(game_key), holder, now});
  }
  return std::any_of(table.game_presence.begin(), table.game_presence.end(), [&](const GamePresence& entry) {
    return entry.game_key == game_key && !same_agent(entry.holder, holder);
  });
}

std::uint64_t next_creator_operation_number() { return creator_operation_counter.fetch_add(1); }

}  // namespace quillory::stage_host
