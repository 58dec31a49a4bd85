#include "play_packs/script_summary.h"

#include <array>

#include "common/text.h"

namespace quillory::play_packs {
namespace {

constexpr int kLinesLooked = 40;
constexpr std::size_t kSummaryCharacters = 160;

// The text after the line's comment mark, or none when the line is no comment. Longer marks
// first: "///" is a comment of its own, not "//" followed by "/".
std::optional<std::string_view> comment_text(std::string_view line) {
  static constexpr std::array<std::string_view, 4> kMarks = {"##", "///", "//", "#"};
  for (const std::string_view mark : kMarks) {
    if (line.starts_with(mark)) return common::trim_unicode_white_space(line.substr(mark.size()));
  }
  return std::nullopt;
}

bool is_skipped_declaration(std::string_view line) {
  return line.starts_with('@') || line.starts_with("extends") || line.starts_with("class_name") ||
         line.starts_with("using ");
}

}  // namespace

std::optional<std::string> script_summary_line(std::string_view text) {
  std::string summary;
  bool taken = false;
  for (int looked = 0; looked < kLinesLooked && !text.empty(); ++looked) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = common::trim_unicode_white_space(line);
    if (line.empty()) {
      if (taken) break;
      continue;
    }
    if (is_skipped_declaration(line)) continue;
    const auto comment = comment_text(line);
    if (!comment) break;
    if (comment->empty()) continue;
    if (taken) summary += ' ';
    summary += *comment;
    taken = true;
  }
  if (!taken) return std::nullopt;
  return std::string(common::first_scalar_values(summary, kSummaryCharacters));
}

}  // namespace quillory::play_packs
