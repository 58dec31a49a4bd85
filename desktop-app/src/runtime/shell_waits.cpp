#include "runtime/shell_waits.h"

#include "platform/clock.h"

namespace quillory::runtime {

namespace {

// Waits with `lock` held on flag.mutex until the flag is set or the deadline passes.
void wait_locked(SignalledFlag& flag, std::unique_lock<std::mutex>& lock,
                 std::chrono::steady_clock::time_point deadline) {
  auto& clock = platform::clock();
  for (;;) {
    if (flag.flag) return;
    const auto now = clock.now();
    if (now >= deadline) return;
    clock.wait_for(flag.changed, lock, deadline - now, [&flag] { return flag.flag; });
  }
}

}  // namespace

bool wait_until_signalled(EditorSessionSlot& slot, std::chrono::nanoseconds limit) {
  std::shared_ptr<SignalledFlag> done;
  {
    std::lock_guard guard(slot.mutex);
    if (!slot.holder) return true;
    done = slot.holder->done;
  }
  std::unique_lock lock(done->mutex);
  wait_locked(*done, lock, platform::clock().now() + limit);
  return done->flag;
}

bool rekey_editor_session(EditorSessionSlot& slot, std::uint32_t holder_id, std::string_view old_key,
                          std::string_view new_key) {
  std::lock_guard guard(slot.mutex);
  if (!slot.holder || slot.holder->holder_id != holder_id || slot.holder->key != old_key) return false;
  {
    std::lock_guard done_guard(slot.holder->done->mutex);
    if (slot.holder->done->flag) return false;
  }
  slot.holder->key = std::string(new_key);
  return true;
}

std::pair<std::unique_lock<std::mutex>, bool> wait_flag_until(SignalledFlag& flag,
                                                              std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(flag.mutex);
  wait_locked(flag, lock, deadline);
  const bool deadline_first = !flag.flag;
  return {std::move(lock), deadline_first};
}

}  // namespace quillory::runtime
