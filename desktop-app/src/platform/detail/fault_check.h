#pragma once
// The layer's side of the fault seam: each wrapper asks before it calls the OS.

#include <optional>
#include <string_view>

#include "platform/fault_seam.h"

namespace quillory::platform::detail {

bool faults_armed();  // one relaxed atomic load
std::optional<int> take_fault_slow(FaultPoint point, std::string_view name, std::string_view other_name);

// The errno to fail with, or nothing when the call should go ahead.
inline std::optional<int> take_fault(FaultPoint point, std::string_view name = {},
                                     std::string_view other_name = {}) {
  if (!faults_armed()) return std::nullopt;
  return take_fault_slow(point, name, other_name);
}

}  // namespace quillory::platform::detail
