#include "director/failure_text_summary.h"

#include <algorithm>
#include <vector>

#include "common/text.h"
#include "director/coordinator_checks.h"

namespace quillory::director {

namespace {

constexpr std::size_t kLinesSeen = 64;

bool is_ascii_alphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_ascii_digits(std::string_view text, std::size_t max) {
  return !text.empty() && text.size() <= max && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// "TypeError: x", "Error [ERR_X]: y": the name before the first colon (and before " [").
bool is_error_line(std::string_view line) {
  std::string_view name = line.substr(0, line.find(':'));
  name = name.substr(0, name.find(" ["));
  return name.size() >= 5 && name.size() <= 64 && name.ends_with("Error") && name.front() >= 'A' &&
         name.front() <= 'Z' && std::ranges::all_of(name, is_ascii_alphanumeric);
}

std::string_view trim_start(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const common::Utf8Sequence sequence = common::utf8_sequence_at(text, at);
    if (!sequence.valid || !common::is_unicode_white_space(sequence.value)) break;
    at += sequence.length;
  }
  return text.substr(at);
}

// The place a frame line names in the coordinator script, when it names one well formed.
std::optional<std::string> coordinator_frame_place(std::string_view frame) {
  const std::size_t marker = frame.find(kCoordinatorScriptMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  std::string_view place = frame.substr(marker + kCoordinatorScriptMarker.size());
  while (place.ends_with(')')) place.remove_suffix(1);
  const std::size_t colon = place.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view line = place.substr(0, colon);
  const std::string_view column = place.substr(colon + 1);
  if (!is_ascii_digits(line, 7) || !is_ascii_digits(column, 9)) return std::nullopt;
  return std::string(line) + ":" + std::string(column);
}

std::optional<std::string> crash_place(std::string_view text) {
  std::vector<std::string_view> lines = common::split_lines(text);
  if (lines.size() > kLinesSeen) lines.erase(lines.begin(), lines.end() - kLinesSeen);
  const auto error_line = std::find_if(lines.rbegin(), lines.rend(), is_error_line);
  if (error_line == lines.rend()) return std::nullopt;
  for (auto frame = error_line.base(); frame != lines.end(); ++frame) {
    const std::string_view trimmed = trim_start(*frame);
    if (!trimmed.starts_with("at ")) return std::nullopt;
    if (auto place = coordinator_frame_place(trimmed)) return place;
  }
  return std::nullopt;
}

bool any_failure_line(std::string_view text) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (is_coordinator_failure_line(text.substr(start, end == std::string_view::npos ? end : end - start))) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace

CoordinatorFailureSummary summarize_coordinator_failure_text(std::string_view text) {
  CoordinatorFailureSummary summary;
  summary.failure_event_seen = any_failure_line(text);
  summary.code = describe_coordinator_last_line(text);
  summary.crash_at = crash_place(text);
  return summary;
}

std::optional<nlohmann::json> aged_silence_evidence_json(const turn_records::CoordinatorTurnLiveState& live,
                                                         std::uint64_t now_ms) {
  return silence_evidence_json(turn_records::silence_as_of(live, now_ms));
}

}  // namespace quillory::director
