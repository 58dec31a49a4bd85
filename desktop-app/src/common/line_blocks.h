#pragma once
// Finding where a recorded block of lines stands now in a file that may have changed.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace quillory::common {

// The start of the occurrence of `block` in `file` (lines compared byte for byte) nearest to
// `expected`; on equal distance the earlier one. An empty block is found only in an empty
// file, at 0.
[[nodiscard]] std::optional<std::size_t> find_nearest_line_block(std::span<const std::string> file,
                                                                 std::span<const std::string> block,
                                                                 std::size_t expected);

}  // namespace quillory::common
