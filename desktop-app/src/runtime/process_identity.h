#pragma once
// The identity of a process: its id and its start identity (the start time the system keeps for
// it), which together prove that a process id still names the process first seen under it; and
// the proof that a started child runs the pinned executable.
//
// A started child is proved in this order: the executable stays pinned from the moment it is
// chosen; the child is forked held at a gate, leading its own group and killed with its parent;
// while it waits (having run none of the file's code) its start identity is read under its
// pidfd and the pin is verified again; then the gate opens and the child runs the held
// descriptor itself; last, the image the system reports for the child and its start identity
// are compared with the pin and the first reading. Any failure ends the child's whole group
// (waiting up to 5 seconds). A gated child whose pre-exec proof fails never runs the file; the
// image check after the exec can only catch what the exec of the held descriptor itself
// prevents, and is kept as the independent proof; a child that already ended when it is made
// (a quick command) is taken as proved by that exec.

#include <cstdint>
#include <string>

#include "common/result.h"
#include "platform/child_process.h"
#include "runtime/pinned.h"

namespace quillory::runtime {

struct NativeProcessIdentity {
  std::uint32_t process_id = 0;
  std::string start_identity;  // 16 lowercase hex digits
  friend bool operator==(const NativeProcessIdentity&, const NativeProcessIdentity&) = default;
};

// The start time of process `pid` (field 22 of /proc/<pid>/stat, clock ticks since boot) as
// exactly 16 lowercase hex digits. "native_process_start_identity_unavailable:" + system text.
[[nodiscard]] common::Result<std::string> read_process_start_identity(std::uint32_t pid);

// The same, read while `pidfd` holds the process: a reading taken after the process ended (its
// number may then name another process) is refused.
[[nodiscard]] common::Result<std::string> read_process_start_identity_held(int pidfd, std::uint32_t pid);

// Opens the process (a pidfd) and reads its start identity while it is held open.
// "native_process_identity_open_failed:" + system error, or the start-identity error.
[[nodiscard]] common::Result<NativeProcessIdentity> capture_process_identity(std::uint32_t pid);

// Proves that the process held by `pidfd` runs the pinned file: the image the system names for
// it opens to the pin's file at the pin's final path, the pin still verifies, and the start
// identity did not change meanwhile. "native_process_executable_identity_unavailable:",
// "native_windows_process_executable_identity_mismatch", "native_process_start_identity_changed",
// and the pin's own codes.
[[nodiscard]] common::Result<void> check_process_executable_identity(const PinnedExecutable& pinned, int pidfd,
                                                                     std::uint32_t pid);

// The same for a process id: opened first ("native_process_identity_open_failed:").
[[nodiscard]] common::Result<void> verify_process_is_pinned_executable(const PinnedExecutable& pinned,
                                                                       std::uint32_t pid);

struct ProvedChild {
  platform::ChildProcess process;
  NativeProcessIdentity identity;
};

// Starts `spec` running the pinned file, proved as the header says. spec.program is only the
// child's argv[0]. Errors: "native_process_start_failed:" + system text (nothing started),
// "native_process_exec_failed:" + system text, and the proof's codes.
[[nodiscard]] common::Result<ProvedChild> start_proved_child(const PinnedExecutable& pinned,
                                                             const platform::ChildSpec& spec);

}  // namespace quillory::runtime
