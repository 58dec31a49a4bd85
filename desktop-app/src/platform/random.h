#pragma once
// The operating system's random source, for ids and secrets.

#include <cstddef>
#include <span>

#include "platform/system_error.h"

namespace quillory::platform {

// Fills `out` completely from the kernel's random source (getrandom), waiting for the pool
// to be ready at early boot; interrupted calls are retried.
SysResult<void> fill_random(std::span<std::byte> out);

// Fills `out` from a per-thread store of bytes read from the same source a block at a time, so
// that callers wanting a few bytes often (names of temporary files) make one system call per
// block. A forked child never hands out what its parent's store still held. Not for secrets:
// the bytes wait in memory until they are used.
SysResult<void> fill_random_from_store(std::span<std::byte> out);

}  // namespace quillory::platform
