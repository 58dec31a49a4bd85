#pragma once
// The keep-awake holder: while any director turn holds a lease, one thread
// ("quillory-keep-awake") keeps the computer from going to sleep. The first holder starts the
// thread, later holders only count; the last release ends it, which lifts the hold.

#include <cstdint>

namespace quillory::director {

// Takes a hold: true when taken (the thread runs), false when the thread could not be started
// (the turn then runs without the hold).
[[nodiscard]] bool acquire_keep_awake();
// Gives a hold back; nothing when `held` is false. The last hold ends the thread and waits for
// it, so the system's hold is lifted when this returns.
void release_keep_awake(bool held);

// The number of holds taken and not yet given back (for tests and diagnostics).
[[nodiscard]] std::uint64_t keep_awake_holders();

}  // namespace quillory::director
