#pragma once
// The pieces of the one-copy-per-user guard that need the system: entries looked at without
// following a final link, a lock file taken without waiting, and a local socket connection,
// send and receive that each end at a deadline instead of blocking for ever.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace quillory::platform {

enum class GuardEntryKind { absent, directory, link, socket, regular, other };

struct GuardEntry {
  GuardEntryKind kind = GuardEntryKind::absent;
  std::uint32_t owner = 0;
  std::uint32_t mode = 0;  // permission bits only
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// What is at `path` itself (a final link is described, never followed).
SysResult<GuardEntry> guard_entry(const std::string& path);

// Opens (creating 0600) the lock file at `path` without following a link or blocking on a
// FIFO, and takes its exclusive lock without waiting. Held by another open file: transient. A
// folder planted there: is_a_directory; a link: link_refused; anything that is not a plain
// file of this user: access_denied.
SysResult<UniqueFd> try_lock_guard_file(const std::string& path);

// Connects to the local socket at `path`, giving up after `timeout` (a listener whose queue is
// full answers transient). Nobody listening: see is_no_listener.
SysResult<UniqueFd> connect_local_within(const std::string& path, std::chrono::milliseconds timeout);

// Sends all of `data` before `timeout` has passed; a stuck peer ends in a timeout error.
SysResult<void> send_all_within(int fd, std::span<const std::byte> data, std::chrono::milliseconds timeout);

// Receives what is there within `timeout` (0: the peer closed); nothing in time is a timeout
// error (is_timeout).
SysResult<std::size_t> receive_some_within(int fd, std::span<std::byte> into, std::chrono::milliseconds timeout);

// Whether an error is the timeout of the calls above.
bool is_timeout(const SystemError& error);

}  // namespace quillory::platform
