#pragma once
// Reading hexadecimal digits back into bytes.

#include <optional>
#include <string_view>

#include "common/digest.h"

namespace quillory::common {

// Exactly 64 hexadecimal digits of either case, two per byte, high digit first; none otherwise.
[[nodiscard]] std::optional<Sha256Digest> decode_hex_32(std::string_view text);

}  // namespace quillory::common
