#include "native/bind_first_address.h"

#include "platform/tcp_socket.h"

namespace quillory::native {

common::Result<platform::UniqueFd> bind_first_address(std::string_view host, std::uint16_t port) {
  auto bound = platform::bind_tcp_first_address(host, port);
  if (!bound) return common::fail(bound.error().text());
  return std::move(*bound);
}

}  // namespace quillory::native
