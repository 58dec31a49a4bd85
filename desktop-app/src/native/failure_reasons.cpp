#include "native/failure_reasons.h"

#include <vector>

#include "common/text.h"

namespace quillory::native {

namespace {

constexpr std::size_t kMaxReason = 128;

bool is_code_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ',' || c == '-' ||
         c == '.' || c == '_';
}

bool is_ascii_letter(std::string_view s) {
  return s.size() == 1 && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'));
}

std::string join(const std::vector<std::string_view>& segments, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i != 0) out += '.';
    out += segments[i];
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

std::string withheld(const std::vector<std::string_view>& kept, std::string_view why) {
  if (kept.empty()) return "unspecified_" + std::string(why);
  const std::string suffix = ".withheld_" + std::string(why);
  return join(kept, kMaxReason - suffix.size()) + suffix;
}

}  // namespace

std::string sanitize_event_text(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  line = line.substr(0, line.find(';'));
  line = common::trim_unicode_white_space(line);
  const std::string_view word = line.substr(0, line.find(' '));
  const bool single_word = word.size() == line.size();

  std::string_view kept_word = word;
  char after_last_colon = '\0';
  if (!single_word) {
    const std::size_t last = word.rfind(':');
    if (last == std::string_view::npos) return "unspecified_message";
    kept_word = word.substr(0, last);
    if (last + 1 < word.size()) after_last_colon = word[last + 1];
  }
  while (!kept_word.empty() && kept_word.back() == ':') kept_word.remove_suffix(1);
  if (kept_word.empty()) return "unspecified_empty";

  std::vector<std::string_view> kept;
  std::string_view rest = kept_word;
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view segment = rest.substr(0, colon);
    if (segment.empty()) return withheld(kept, "empty");
    if (segment.find_first_of("/\\") != std::string_view::npos) {
      if (!kept.empty() && is_ascii_letter(kept.back()) && (segment.front() == '/' || segment.front() == '\\')) {
        kept.pop_back();
      }
      return withheld(kept, "path");
    }
    for (char c : segment) {
      if (!is_code_char(c)) return withheld(kept, "charset");
    }
    kept.push_back(segment);
    if (colon == std::string_view::npos) break;
    rest = rest.substr(colon + 1);
  }
  if (after_last_colon == '/' || after_last_colon == '\\') {
    if (is_ascii_letter(kept.back())) kept.pop_back();
    if (kept.empty()) return "unspecified_path";
    return join(kept, kMaxReason - 14) + ".withheld_path";
  }
  return join(kept, kMaxReason);
}

nlohmann::json product_event_with_reason(std::string_view text, const nlohmann::json& extra) {
  nlohmann::json properties = {{"reason", sanitize_event_text(text)}};
  if (extra.is_object()) {
    for (const auto& [key, value] : extra.items()) properties[key] = value;
  }
  return properties;
}

nlohmann::json failure_event_properties(std::string_view failure) {
  return product_event_with_reason(failure, nlohmann::json::object());
}

namespace {

constexpr std::size_t kSafePathMaxBytes = 240;
constexpr std::size_t kTokenMinLength = 24;

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Runs of letters and digits that hold both and are long enough to be a key or a token.
std::string clean_tokens(std::string_view word) {
  std::string out;
  std::size_t at = 0;
  while (at < word.size()) {
    if (!is_ascii_alnum(word[at])) {
      out += word[at++];
      continue;
    }
    std::size_t end = at;
    bool digit = false;
    bool letter = false;
    while (end < word.size() && is_ascii_alnum(word[end])) {
      (is_ascii_digit(word[end]) ? digit : letter) = true;
      ++end;
    }
    const std::string_view run = word.substr(at, end - at);
    out += run.size() >= kTokenMinLength && digit && letter ? std::string("[token]") : std::string(run);
    at = end;
  }
  return out;
}

}  // namespace

bool is_safe_relative_path(std::string_view text) {
  if (text.empty() || text.size() > kSafePathMaxBytes) return false;
  if (text.find('\\') != std::string_view::npos || text.front() == '/' || text.back() == '/') return false;
  std::size_t at = 0;
  for (;;) {
    const std::size_t slash = text.find('/', at);
    const std::string_view segment = text.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    at = slash + 1;
  }
}

std::string redact_detail_word(std::string_view word) {
  const std::size_t at_sign = word.find('@');
  if (at_sign != std::string_view::npos && word.size() > 2 && word.find('@', 1) < word.size() - 1) return "[email]";
  std::string cleaned = clean_tokens(word);
  if (cleaned.find_first_of("/\\") != std::string::npos) {
    return is_safe_relative_path(cleaned) ? cleaned : std::string("[path]");
  }
  return cleaned;
}

std::string redact_detail_line(std::string_view line) {
  std::string out;
  std::size_t at = 0;
  while (at < line.size()) {
    const char c = line[at];
    if (c == '"' || c == '\'') {
      const std::size_t close = line.find(c, at + 1);
      if (close != std::string_view::npos) {
        out += "[text]";
        at = close + 1;
        continue;
      }
    }
    if (line.substr(at).starts_with("://")) {
      // The scheme before it is part of the address.
      while (!out.empty() && is_ascii_alnum(out.back())) out.pop_back();
      std::size_t end = at;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
      out += "[url]";
      at = end;
      continue;
    }
    out += c;
    ++at;
  }
  return out;
}

}  // namespace quillory::native
