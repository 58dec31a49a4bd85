#pragma once
// What the Blender slots of a game folder are doing, read from the process-wide slot table:
// the status of one slot, the slots of a folder, the one slot that stands for the folder, and
// the sorted list of all of them; and the two messages for a .blend path the Blender tools
// cannot use.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blender_agent/slot_registry.h"

namespace quillory::director {

struct BlenderSlotStatus {
  std::optional<std::uint64_t> idle_ms;  // only while idle with its idle-since instant set
  std::string asset;
  std::string verb;
  std::uint64_t started_at_ms = 0;
  std::uint64_t elapsed_ms = 0;
  bool queued = false;
  friend bool operator==(const BlenderSlotStatus&, const BlenderSlotStatus&) = default;
};

// A copy taken under the slot's locks (first, then second inside it).
[[nodiscard]] BlenderSlotStatus blender_slot_status(blender_agent::BlenderSlot& slot);

// True when both paths name the same components: "/" is the only separator, repeated
// separators and "." components make no difference, letter case and "\" do.
[[nodiscard]] bool same_path_components(std::string_view left, std::string_view right);

// The slots registered under `folder` (as given, or as the system resolves it), with the owner
// when one is given, in table order.
[[nodiscard]] std::vector<std::shared_ptr<blender_agent::BlenderSlot>> find_blender_slots(
    std::string_view folder, const std::optional<std::string>& owner,
    const blender_agent::BlenderSlotRegistry& registry = blender_agent::blender_slot_registry());

// The slot idle longest (no idle time counts as 0; then the longer run; then the later slot).
[[nodiscard]] std::optional<BlenderSlotStatus> blender_status_for_project(
    std::string_view folder, const std::optional<std::string>& owner,
    const blender_agent::BlenderSlotRegistry& registry = blender_agent::blender_slot_registry());

// Every slot of the folder, by wall-clock start, ties in table order.
[[nodiscard]] std::vector<BlenderSlotStatus> list_blender_slot_statuses(
    std::string_view folder,
    const blender_agent::BlenderSlotRegistry& registry = blender_agent::blender_slot_registry());

[[nodiscard]] std::string blender_file_not_found_text(std::string_view path);
[[nodiscard]] std::string blender_file_outside_project_text(std::string_view path);

}  // namespace quillory::director
