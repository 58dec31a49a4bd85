#pragma once
// The operating system's random source, for ids and secrets.

#include <cstddef>
#include <span>

#include "platform/system_error.h"

namespace quillory::platform {

// Fills `out` completely from the kernel's random source (getrandom), waiting for the pool
// to be ready at early boot; interrupted calls are retried.
SysResult<void> fill_random(std::span<std::byte> out);

}  // namespace quillory::platform
