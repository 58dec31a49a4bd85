#pragma once
// The process-wide set of the engine children that the engine job runner started, and their
// drain at exit. Each entry holds the started child itself (its pidfd), never a bare process
// id: an id whose process ended may already name an unrelated process, and signalling it
// would hit that process instead.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/child_process.h"

namespace quillory::runtime {

// Keeps a child in the set until dropped; the runner drops it once it has ended the child.
class EngineChildRegistration {
 public:
  EngineChildRegistration() = default;
  explicit EngineChildRegistration(std::uint64_t key) : key_(key) {}
  EngineChildRegistration(EngineChildRegistration&& other) noexcept : key_(std::exchange(other.key_, 0)) {}
  EngineChildRegistration& operator=(EngineChildRegistration&& other) noexcept;
  EngineChildRegistration(const EngineChildRegistration&) = delete;
  EngineChildRegistration& operator=(const EngineChildRegistration&) = delete;
  ~EngineChildRegistration();

 private:
  std::uint64_t key_ = 0;
};

// Adds a started engine child to the set.
[[nodiscard]] EngineChildRegistration register_engine_child(std::shared_ptr<platform::ChildProcess> child);

// The process ids now in the set, in the order they were added.
[[nodiscard]] std::vector<std::uint32_t> snapshot_engine_job_pids();

// At exit: asks every child's group to end (SIGTERM), waits up to 5 seconds, then kills what is
// left (SIGKILL) and waits up to 3 seconds, checking every 25 ms. An entry leaves the set once
// its child has ended and nothing of its group is left (the drain reaps the child). Success as
// soon as the set is empty; otherwise "native_bounded_app_exit_cleanup_unproven:[<id>, ...]".
// Time is read through platform::clock().
[[nodiscard]] common::Result<void> drain_engine_children_at_exit();

}  // namespace quillory::runtime
