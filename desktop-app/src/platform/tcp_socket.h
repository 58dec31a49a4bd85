#pragma once
// TCP sockets: a listener bound to the first address a host and port resolve to, its port,
// accepting, connecting and the blocking mode of a socket.

#include <cstdint>
#include <string_view>

#include "platform/system_error.h"
#include "platform/unique_fd.h"

namespace quillory::platform {

// Resolves `host` and `port` and binds a listening TCP socket to the first address that takes
// it; the error of the last attempt when none does.
SysResult<UniqueFd> bind_tcp_first_address(std::string_view host, std::uint16_t port);
// The port a bound socket has.
SysResult<std::uint16_t> tcp_local_port(int fd);
// One accept; a listener in non-blocking mode with nothing waiting fails with `transient`.
SysResult<UniqueFd> accept_tcp(int listen_fd);
// A connected socket to `host` and `port` (blocking).
SysResult<UniqueFd> connect_tcp(std::string_view host, std::uint16_t port);
SysResult<void> set_socket_nonblocking(int fd, bool nonblocking);
SysResult<bool> is_socket_nonblocking(int fd);

}  // namespace quillory::platform
