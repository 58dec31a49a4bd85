#pragma once
// The identity of a process: its id and its start identity (the start time the system keeps for
// it), which together prove that a process id still names the process first seen under it.

#include <cstdint>
#include <string>

#include "common/result.h"

namespace quillory::runtime {

struct NativeProcessIdentity {
  std::uint32_t process_id = 0;
  std::string start_identity;  // decimal digits only
  friend bool operator==(const NativeProcessIdentity&, const NativeProcessIdentity&) = default;
};

// The start identity of process `pid`: its start time as a decimal count of clock ticks since
// boot, nothing before or after; "native_process_start_identity_unavailable:" + system error.
[[nodiscard]] common::Result<std::string> read_process_start_identity(std::uint32_t pid);

// Opens the process (a pidfd) and reads its start identity while it is held open.
// "native_process_identity_open_failed:" + system error, or the start-identity error.
[[nodiscard]] common::Result<NativeProcessIdentity> capture_process_identity(std::uint32_t pid);

}  // namespace quillory::runtime
