#include "director/blender_slot_status.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/clock.h"
#include "platform/process_info.h"

namespace quillory::director {

namespace {

std::uint64_t whole_ms_since(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point now) {
  if (now <= from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - from).count());
}

// The components of a path; an absolute path keeps its root as a first component of its own.
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  if (path.starts_with('/')) parts.emplace_back("/");
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, end - at);
    if (!part.empty() && part != ".") parts.push_back(part);
    at = end + 1;
  }
  return parts;
}

}  // namespace

BlenderSlotStatus blender_slot_status(blender_agent::BlenderSlot& slot) {
  const auto now = platform::clock().now();
  BlenderSlotStatus status;
  std::lock_guard run_guard(slot.run_mutex);
  if (slot.idle && slot.idle_since) status.idle_ms = whole_ms_since(*slot.idle_since, now);
  status.asset = slot.asset;
  status.started_at_ms = slot.started_at_ms;
  status.elapsed_ms = whole_ms_since(slot.started, now);
  status.queued = slot.queued;
  {
    std::lock_guard verb_guard(slot.verb_mutex);
    status.verb = slot.verb;
  }
  return status;
}

bool same_path_components(std::string_view left, std::string_view right) {
  return path_components(left) == path_components(right);
}

std::vector<std::shared_ptr<blender_agent::BlenderSlot>> find_blender_slots(
    std::string_view folder, const std::optional<std::string>& owner,
    const blender_agent::BlenderSlotRegistry& registry) {
  const std::string given(folder);
  std::optional<std::string> canonical;
  if (auto resolved = platform::canonicalize_path(given)) canonical = std::move(*resolved);
  auto entries = registry.select([&](const blender_agent::BlenderSlotKey& key) {
    const bool same_folder =
        same_path_components(key.first, given) || (canonical && same_path_components(key.first, *canonical));
    return same_folder && (!owner || key.second == *owner);
  });
  std::vector<std::shared_ptr<blender_agent::BlenderSlot>> slots;
  slots.reserve(entries.size());
  for (auto& entry : entries) slots.push_back(std::move(entry.slot));
  return slots;
}

std::optional<BlenderSlotStatus> blender_status_for_project(std::string_view folder,
                                                            const std::optional<std::string>& owner,
                                                            const blender_agent::BlenderSlotRegistry& registry) {
  std::optional<BlenderSlotStatus> kept;
  for (const auto& slot : find_blender_slots(folder, owner, registry)) {
    BlenderSlotStatus status = blender_slot_status(*slot);
    if (!kept) {
      kept = std::move(status);
      continue;
    }
    const std::uint64_t idle = status.idle_ms.value_or(0);
    const std::uint64_t kept_idle = kept->idle_ms.value_or(0);
    if (idle > kept_idle || (idle == kept_idle && status.elapsed_ms >= kept->elapsed_ms)) kept = std::move(status);
  }
  return kept;
}

std::vector<BlenderSlotStatus> list_blender_slot_statuses(std::string_view folder,
                                                          const blender_agent::BlenderSlotRegistry& registry) {
  std::vector<BlenderSlotStatus> statuses;
  for (const auto& slot : find_blender_slots(folder, std::nullopt, registry)) {
    statuses.push_back(blender_slot_status(*slot));
  }
  std::ranges::stable_sort(statuses, {}, &BlenderSlotStatus::started_at_ms);
  return statuses;
}

std::string blender_file_not_found_text(std::string_view path) {
  return "blender_file_not_found: " + std::string(path) + " is not a file in this game.";
}

std::string blender_file_outside_project_text(std::string_view path) {
  return "blender_file_outside_project: " + std::string(path) +
         " is outside this game's folder. Ask the developer to copy the .blend into the game, then open it from "
         "there.";
}

}  // namespace quillory::director
