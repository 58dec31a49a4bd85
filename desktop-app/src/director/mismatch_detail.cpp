#include "director/mismatch_detail.h"

#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "diagnostics/product_events.h"
#include "native/failure_reasons.h"

namespace quillory::director {

namespace {

constexpr std::size_t kDetailMaxCharacters = 240;
constexpr std::size_t kCountMaxDigits = 9;

// The text after `key` when `part` starts with it and the rest is 1 to 9 ASCII digits.
std::optional<std::string_view> count_after(std::string_view part, std::string_view key) {
  if (!part.starts_with(key)) return std::nullopt;
  const std::string_view digits = part.substr(key.size());
  if (digits.empty() || digits.size() > kCountMaxDigits) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return digits;
}

std::optional<std::string> mismatch_form(std::string_view detail) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0; parts.size() < 4;) {
    const std::size_t colon = detail.find(':', at);
    parts.push_back(detail.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at));
    if (colon == std::string_view::npos) break;
    at = colon + 1;
  }
  if (parts.size() < 4) return std::nullopt;
  const auto found = count_after(parts[0], "found=");
  const auto expected = count_after(parts[1], "expected=");
  if (!found || !expected || !parts[2].starts_with("unexpected=") || !parts[3].starts_with("missing=")) {
    return std::nullopt;
  }
  return "found=" + std::string(*found) + " expected=" + std::string(*expected) +
         " unexpected=" + redact_mismatch_list(parts[2].substr(11)) + " missing=" + redact_mismatch_list(parts[3].substr(8));
}

// The first `count` characters (code points) of UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

std::string cleaned_detail(std::string_view detail) {
  std::string lines;
  for (std::size_t at = 0;;) {
    const std::size_t feed = detail.find('\n', at);
    if (at != 0) lines += '\n';
    lines += native::redact_detail_line(detail.substr(at, feed == std::string_view::npos ? std::string_view::npos : feed - at));
    if (feed == std::string_view::npos) break;
    at = feed + 1;
  }
  std::string words;
  for (std::string_view word : common::split_unicode_white_space(lines)) {
    if (!words.empty()) words += ' ';
    words += native::redact_detail_word(word);
  }
  return std::string(common::trim_unicode_white_space(first_characters(words, kDetailMaxCharacters)));
}

}  // namespace

std::string redact_mismatch_list(std::string_view list) {
  if (list == "none" || native::is_safe_relative_path(list)) return std::string(list);
  return "[path]";
}

nlohmann::json parse_mismatch_detail(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::string_view code = text.substr(0, colon);
  const std::string_view detail = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  std::string rendered;
  if (auto mismatch = mismatch_form(detail)) {
    rendered = std::move(*mismatch);
  } else {
    rendered = cleaned_detail(detail);
  }
  nlohmann::json extra = nlohmann::json::object();
  if (!rendered.empty()) extra["detail"] = std::move(rendered);
  return native::product_event_with_reason(code, extra);
}

bool record_product_event_now(const std::filesystem::path& db_path, std::string_view event,
                              const nlohmann::json& properties) {
  return diagnostics::track_product_event(db_path, event, properties);
}

}  // namespace quillory::director
