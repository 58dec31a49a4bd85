#pragma once
// Local stream sockets between processes of one user: the Linux form of a named pipe with a
// client check. Sockets live in an owner-only folder and every accepted peer's user id is
// read from the kernel (SO_PEERCRED), never from what the peer says.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace quillory::platform {

struct PeerCredentials {
  std::uint32_t uid = 0;
  std::int32_t pid = 0;
};

// Makes `path` a folder that only this user can use: created 0700 when absent; an existing
// entry must be a real folder (not a link) owned by this user, and its mode is tightened to
// 0700. Another owner or a non-folder fails with access_denied / not_a_directory.
SysResult<void> ensure_private_folder(const std::string& path);

// Opens (creating 0600) the lock file `path` and waits for an exclusive flock on it; the lock
// lasts as long as the returned descriptor.
SysResult<UniqueFd> lock_file_wait(const std::string& path);

// A listening socket bound at `path` (the socket file made 0600). A path too long for a
// socket address fails with name_invalid; an existing file with exists.
SysResult<UniqueFd> listen_local(const std::string& path, int backlog);

// Connects to the socket at `path`.
SysResult<UniqueFd> connect_local(const std::string& path);

// Whether a connect failure means that nobody listens there (no socket file, or a stale one).
bool is_no_listener(const SystemError& error);

// Waits for the next connection. After shutdown_socket on `listen_fd` it fails.
SysResult<UniqueFd> accept_local(int listen_fd);

// The user and process id of the connected peer, as the kernel recorded them.
SysResult<PeerCredentials> peer_credentials(int fd);

// Timeouts of blocking receives and sends on the socket.
SysResult<void> set_socket_timeouts(int fd, std::chrono::milliseconds receive, std::chrono::milliseconds send);

// Sends everything (no SIGPIPE: a gone peer is an error value).
SysResult<void> send_all_socket(int fd, std::span<const std::byte> data);

// Receives what is there, at most into.size() bytes; 0 means the peer closed its side.
SysResult<std::size_t> receive_some_socket(int fd, std::span<std::byte> into);

// Shuts both directions down; a thread blocked in accept_local on it returns.
void shutdown_socket(int fd);

// Removes the socket file at `path`; an absent file counts as removed.
SysResult<void> remove_socket_file(const std::string& path);

// Device and inode of a socket file, taken right after bind: clean-up removes the name only
// while it still is that socket, never a file made at the name since.
struct SocketFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const SocketFileIdentity&, const SocketFileIdentity&) = default;
};

// The identity of the socket file at `path` (not followed if a link). Anything but a socket
// fails with invalid_argument.
SysResult<SocketFileIdentity> socket_file_identity(const std::string& path);

// Removes `path` when it is still a socket with `identity`; answers whether it removed it. An
// absent file, or one that is no longer that socket, is left alone (false).
SysResult<bool> remove_socket_file_if(const std::string& path, const SocketFileIdentity& identity);

// Waits up to `timeout` for bytes (or the peer's close) to read; false when none came.
SysResult<bool> wait_socket_readable(int fd, std::chrono::milliseconds timeout);

// Sends everything before `deadline` (steady clock): a peer that stops reading fails the send
// with a time-out (transient) instead of holding the caller.
SysResult<void> send_all_socket_until(int fd, std::span<const std::byte> data,
                                      std::chrono::steady_clock::time_point deadline);

// Bytes sent on `fd` that the peer has not read yet (SIOCOUTQ); 0 once it read all or closed.
SysResult<std::size_t> socket_unread_bytes(int fd);

// This process's user and process ids.
std::uint32_t current_process_uid();
std::int32_t current_process_id();

}  // namespace quillory::platform
