#include "blender_agent/slot_registry.h"

#include "platform/clock.h"

namespace quillory::blender_agent {

namespace {

std::uint64_t wall_ms_now() {
  const auto since_epoch = platform::clock().wall_now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

std::shared_ptr<BlenderSlot> BlenderSlotRegistry::slot(std::string_view folder, std::string_view owner) {
  std::lock_guard guard(mutex_);
  auto& held = slots_[BlenderSlotKey(std::string(folder), std::string(owner))];
  if (!held) {
    held = std::make_shared<BlenderSlot>();
    held->started = platform::clock().now();
    held->started_at_ms = wall_ms_now();
  }
  return held;
}

std::vector<BlenderSlotEntry> BlenderSlotRegistry::select(
    const std::function<bool(const BlenderSlotKey&)>& keep) const {
  std::vector<BlenderSlotEntry> found;
  std::lock_guard guard(mutex_);
  for (const auto& [key, slot] : slots_) {
    if (keep(key)) found.push_back(BlenderSlotEntry{key, slot});
  }
  return found;
}

void BlenderSlotRegistry::clear_for_tests() {
  std::lock_guard guard(mutex_);
  slots_.clear();
}

BlenderSlotRegistry& blender_slot_registry() {
  // Never destroyed: Blender calls may still hold the table while the process exits.
  static auto* registry = new BlenderSlotRegistry();
  return *registry;
}

}  // namespace quillory::blender_agent
