#pragma once
// Ranks candidate paths by their likeness to an asked-for path that does not exist, so that a
// "not found" answer can name what the agent probably meant. Whole pieces of the lower-cased
// paths are compared (file name, stem, words of the stem, folder, extension, shared
// beginning); no edit distance, no weights.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillory::stage_host {

// Only "/" separates folders; a backslash or "res://" is part of a name.
struct SimilarPathParts {
  std::string lowered;
  std::string folder;     // before the last "/" of `lowered`
  std::string file_name;  // after it
  std::string stem;       // before the last "." of the name, unless that is its first character
  std::string extension;  // after that "."
};

struct SimilarPathRank {
  // 4 same file name, 3 same stem, 2 one stem (of 3 characters or more) inside the other,
  // 1 a shared word of the stems, 0 none of these.
  std::uint8_t score = 0;
  bool same_folder = false;
  bool same_extension = false;
  std::uint64_t shared_prefix_chars = 0;  // Unicode scalar values

  friend bool operator==(const SimilarPathRank&, const SimilarPathRank&) = default;
};

[[nodiscard]] SimilarPathParts split_similar_path(std::string_view path);

// Symmetric in its two paths.
[[nodiscard]] SimilarPathRank rank_similar_path(std::string_view asked_for, std::string_view candidate);

// Every candidate with its rank, best first; equal ranks in ascending byte order of the
// candidate text as given.
[[nodiscard]] std::vector<std::pair<SimilarPathRank, std::string>> order_similar_paths(
    std::string_view asked_for, const std::vector<std::string>& candidates);

}  // namespace quillory::stage_host
