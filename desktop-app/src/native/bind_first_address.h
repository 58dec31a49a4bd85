#pragma once
// A TCP listener on the first address a host and port resolve to. Any thread.

#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "platform/unique_fd.h"

namespace quillory::native {

// The listener, or the system's text of the last failed attempt.
[[nodiscard]] common::Result<platform::UniqueFd> bind_first_address(std::string_view host, std::uint16_t port);

}  // namespace quillory::native
