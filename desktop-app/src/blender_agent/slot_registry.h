#pragma once
// The process-wide table of Blender slots: one slot per game folder and owner, made on demand
// by the Blender call runner and kept for the life of the process. Readers walk the table
// under its lock only long enough to copy out shared references; what a slot holds is read
// afterwards under the slot's own locks, the first before the second, never under the table
// lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillory::blender_agent {

struct BlenderSlot {
  // The first lock: what the slot's current run looks like.
  std::mutex run_mutex;
  std::string asset;
  std::chrono::steady_clock::time_point started{};
  std::uint64_t started_at_ms = 0;  // wall clock, milliseconds since the Unix epoch
  bool idle = false;
  std::optional<std::chrono::steady_clock::time_point> idle_since;
  bool queued = false;

  // The second lock, taken only while the first is held.
  std::mutex verb_mutex;
  std::string verb;

  std::atomic<bool> stop{false};
};

// (game folder path as given, owner text)
using BlenderSlotKey = std::pair<std::string, std::string>;

struct BlenderSlotEntry {
  BlenderSlotKey key;
  std::shared_ptr<BlenderSlot> slot;
};

class BlenderSlotRegistry {
 public:
  // The slot of the key, made (empty, not idle, started now) when missing.
  std::shared_ptr<BlenderSlot> slot(std::string_view folder, std::string_view owner);
  // The entries the predicate keeps, in key order; the predicate runs under the table lock
  // and must take no slot lock.
  std::vector<BlenderSlotEntry> select(const std::function<bool(const BlenderSlotKey&)>& keep) const;
  // Tests only: forgets every slot.
  void clear_for_tests();

 private:
  mutable std::mutex mutex_;
  std::map<BlenderSlotKey, std::shared_ptr<BlenderSlot>> slots_;
};

// The one table of the process.
BlenderSlotRegistry& blender_slot_registry();

}  // namespace quillory::blender_agent
