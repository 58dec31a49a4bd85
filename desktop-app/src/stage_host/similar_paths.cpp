#include "stage_host/similar_paths.h"

#include <algorithm>
#include <tuple>

#include "common/text.h"

namespace quillory::stage_host {

namespace {

// Runs of letters and numbers of at least 3 characters, not all of them ASCII digits.
std::vector<std::string_view> stem_words(std::string_view stem) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < stem.size()) {
    std::size_t start = at;
    std::size_t characters = 0;
    bool only_ascii_digits = true;
    while (at < stem.size()) {
      const auto sequence = common::utf8_sequence_at(stem, at);
      if (!sequence.valid || !common::is_unicode_alphanumeric(sequence.value)) break;
      if (sequence.value < U'0' || sequence.value > U'9') only_ascii_digits = false;
      ++characters;
      at += sequence.length;
    }
    if (characters >= 3 && !only_ascii_digits) words.push_back(stem.substr(start, at - start));
    if (characters == 0) at += common::utf8_sequence_at(stem, at).length;
  }
  return words;
}

std::uint64_t shared_prefix(std::string_view a, std::string_view b) {
  std::uint64_t count = 0;
  std::size_t at = 0;
  while (at < a.size() && at < b.size()) {
    const auto left = common::utf8_sequence_at(a, at);
    const auto right = common::utf8_sequence_at(b, at);
    if (left.length != right.length || a.substr(at, left.length) != b.substr(at, right.length)) break;
    ++count;
    at += left.length;
  }
  return count;
}

std::uint8_t likeness(const SimilarPathParts& a, const SimilarPathParts& b) {
  if (a.file_name == b.file_name) return 4;
  if (a.stem == b.stem) return 3;
  if (common::count_scalar_values(a.stem) >= 3 && common::count_scalar_values(b.stem) >= 3 &&
      (a.stem.find(b.stem) != std::string::npos || b.stem.find(a.stem) != std::string::npos)) {
    return 2;
  }
  const auto words_b = stem_words(b.stem);
  for (const auto word : stem_words(a.stem)) {
    if (std::ranges::find(words_b, word) != words_b.end()) return 1;
  }
  return 0;
}

}  // namespace

SimilarPathParts split_similar_path(std::string_view path) {
  SimilarPathParts parts;
  parts.lowered = common::unicode_lower(path);
  const std::string_view lowered = parts.lowered;
  const std::size_t slash = lowered.rfind('/');
  const std::string_view file_name = slash == std::string_view::npos ? lowered : lowered.substr(slash + 1);
  if (slash != std::string_view::npos) parts.folder = lowered.substr(0, slash);
  parts.file_name = file_name;
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    parts.stem = file_name;
  } else {
    parts.stem = file_name.substr(0, dot);
    parts.extension = file_name.substr(dot + 1);
  }
  return parts;
}

SimilarPathRank rank_similar_path(std::string_view asked_for, std::string_view candidate) {
  const SimilarPathParts a = split_similar_path(asked_for);
  const SimilarPathParts b = split_similar_path(candidate);
  return SimilarPathRank{likeness(a, b), a.folder == b.folder, a.extension == b.extension,
                         shared_prefix(a.lowered, b.lowered)};
}

std::vector<std::pair<SimilarPathRank, std::string>> order_similar_paths(std::string_view asked_for,
                                                                         const std::vector<std::string>& candidates) {
  std::vector<std::pair<SimilarPathRank, std::string>> ranked;
  ranked.reserve(candidates.size());
  for (const auto& candidate : candidates) ranked.emplace_back(rank_similar_path(asked_for, candidate), candidate);
  const auto key = [](const std::pair<SimilarPathRank, std::string>& pair) {
    const auto& rank = pair.first;
    // Larger is better for the first four; the text sorts ascending.
    return std::make_tuple(-int{rank.score}, !rank.same_folder, !rank.same_extension,
                           ~rank.shared_prefix_chars, std::string_view(pair.second));
  };
  std::ranges::sort(ranked, [&](const auto& left, const auto& right) { return key(left) < key(right); });
  return ranked;
}

}  // namespace quillory::stage_host
