#pragma once
// The values of the project commands' records that the interface compares as text.
// Readers and writers come from the field lists (dispatch/command_json.h).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/command_json.h"

namespace quillory::native {

// The severity of a compatibility finding of a folder scan.
enum class CompatibilitySeverity : std::uint8_t { supported, advisory, inspect_only, blocking };

}  // namespace quillory::native

QUILLORY_ENUM_NAMES(native, CompatibilitySeverity, 4, "supported", "advisory", "inspect_only", "blocking")
