#include "diagnostics/runtime_status.h"

#include <atomic>

namespace quillory::diagnostics {

namespace {
// 0x100 marks "not stored yet"; a stored status fits in the low byte.
std::atomic<std::uint32_t> stored_status{0x100};
}  // namespace

void set_engine_runtime_status(std::uint8_t status) { stored_status.store(status); }

std::optional<std::uint8_t> engine_runtime_status() {
  std::uint32_t value = stored_status.load();
  if (value > 0xFF) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace quillory::diagnostics
