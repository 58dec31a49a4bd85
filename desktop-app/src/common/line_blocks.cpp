#include "common/line_blocks.h"

#include <algorithm>

namespace quillory::common {

std::optional<std::size_t> find_nearest_line_block(std::span<const std::string> file,
                                                   std::span<const std::string> block, std::size_t expected) {
  if (block.empty()) return file.empty() ? std::optional<std::size_t>(0) : std::nullopt;
  if (block.size() > file.size()) return std::nullopt;
  std::optional<std::size_t> best;
  std::size_t best_distance = 0;
  for (std::size_t start = 0; start + block.size() <= file.size(); ++start) {
    if (!std::equal(block.begin(), block.end(), file.begin() + static_cast<std::ptrdiff_t>(start))) continue;
    const std::size_t distance = start > expected ? start - expected : expected - start;
    if (!best || distance < best_distance) {
      best = start;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace quillory::common
