#include "platform/tcp_socket.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillory::platform {
namespace {

struct AddressList {
  addrinfo* first = nullptr;
  ~AddressList() {
    if (first != nullptr) ::freeaddrinfo(first);
  }
};

SysResult<void> resolve(std::string_view host, std::uint16_t port, bool passive, AddressList& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  const std::string host_text(host);
  const std::string port_text = std::to_string(port);
  const int status = ::getaddrinfo(host_text.c_str(), port_text.c_str(), &hints, &out.first);
  if (status == EAI_SYSTEM) return std::unexpected(last_system_error());
  if (status != 0) return std::unexpected(SystemError::of(ErrorClass::not_found));
  return {};
}

// The first address for which a new socket takes `step`; else the last failure (none found
// when the list is empty).
template <class Step>
SysResult<UniqueFd> first_working_socket(const AddressList& addresses, Step step) {
  SystemError last = SystemError::of(ErrorClass::not_found);
  for (addrinfo* at = addresses.first; at != nullptr; at = at->ai_next) {
    UniqueFd socket(::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol));
    if (socket && step(socket.get(), *at)) return socket;
    last = last_system_error();
  }
  return std::unexpected(last);
}

}  // namespace

SysResult<UniqueFd> bind_tcp_first_address(std::string_view host, std::uint16_t port) {
  AddressList addresses;
  if (auto resolved = resolve(host, port, true, addresses); !resolved) return std::unexpected(resolved.error());
  return first_working_socket(addresses, [](int socket, const addrinfo& at) {
    return ::bind(socket, at.ai_addr, at.ai_addrlen) == 0 && ::listen(socket, SOMAXCONN) == 0;
  });
}

SysResult<std::uint16_t> tcp_local_port(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::unexpected(last_system_error());
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  return std::unexpected(SystemError::of(ErrorClass::not_supported));
}

SysResult<UniqueFd> accept_tcp(int listen_fd) {
  while (true) {
    const int accepted = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted >= 0) return UniqueFd(accepted);
    if (errno != EINTR) return std::unexpected(last_system_error());
  }
}

SysResult<UniqueFd> connect_tcp(std::string_view host, std::uint16_t port) {
  AddressList addresses;
  if (auto resolved = resolve(host, port, false, addresses); !resolved) return std::unexpected(resolved.error());
  return first_working_socket(addresses, [](int socket, const addrinfo& at) {
    return ::connect(socket, at.ai_addr, at.ai_addrlen) == 0;
  });
}

SysResult<void> set_socket_nonblocking(int fd, bool nonblocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return std::unexpected(last_system_error());
  const int wanted = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (::fcntl(fd, F_SETFL, wanted) != 0) return std::unexpected(last_system_error());
  return {};
}

SysResult<bool> is_socket_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return std::unexpected(last_system_error());
  return (flags & O_NONBLOCK) != 0;
}

}  // namespace quillory::platform
