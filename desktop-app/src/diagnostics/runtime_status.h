#pragma once
// The engine runtime's warm-up status word, stored once the warm-up has checked the runtime.

#include <cstdint>
#include <optional>

namespace quillory::diagnostics {

void set_engine_runtime_status(std::uint8_t status);
// nullopt until the warm-up stored a status.
std::optional<std::uint8_t> engine_runtime_status();

}  // namespace quillory::diagnostics
