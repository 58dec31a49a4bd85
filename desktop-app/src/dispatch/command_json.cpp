#include "dispatch/command_json.h"

#include <charconv>
#include <system_error>

#include "common/json.h"

namespace quillory::dispatch::command_json_detail {

namespace {
constexpr std::string_view kSingleKey = "invalid value: map, expected map with a single key";
}  // namespace

bool read_enum_word(common::JsonPull& in, std::string_view type_name, std::string& word) {
  using Token = common::JsonPull::Token;
  const Token token = in.peek();
  if (token == Token::string) return in.read_string(word);
  if (token != Token::object) return in.fail_type(std::string("enum ").append(type_name));
  if (!in.begin_object("a map")) return false;
  std::string_view key;
  if (!in.next_key(key)) return in.failed() ? false : in.fail(common::ReadFault::invalid_value, std::string(kSingleKey));
  word.assign(key);
  // The size of the map is judged before its value: a second key is the first fault.
  std::string not_unit;
  if (!in.read_null()) {
    if (in.failed()) return false;
    const Token inner = in.peek();
    not_unit = in.describe_next();
    if (in.failed()) return false;
    if ((inner == Token::array || inner == Token::object) && !in.skip_value()) return false;
  }
  if (in.next_key(key)) return in.fail(common::ReadFault::invalid_value, std::string(kSingleKey));
  if (in.failed()) return false;
  if (!not_unit.empty()) {
    return in.fail(common::ReadFault::invalid_type, "invalid type: " + not_unit + ", expected unit variant");
  }
  return true;
}

}  // namespace quillory::dispatch::command_json_detail

namespace quillory::dispatch {

namespace {

// The encoder's words for a string that is not UTF-8, as the JSON library words them.
std::string hex_byte(unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {kHex[byte >> 4], kHex[byte & 0xf]};
}

// The first fault of `text` as UTF-8 (well-formed sequences only: no overlong forms, no
// surrogates, nothing above U+10FFFF), or nothing.
std::optional<std::string> utf8_fault(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return "invalid UTF-8 byte at index " + std::to_string(i) + ": 0x" + hex_byte(lead);
    }
    for (std::size_t k = 1; k <= need; ++k) {
      if (i + k >= text.size()) {
        return "incomplete UTF-8 string; last byte: 0x" + hex_byte(static_cast<unsigned char>(text.back()));
      }
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < low || next > high) {
        return "invalid UTF-8 byte at index " + std::to_string(i + k) + ": 0x" + hex_byte(next);
      }
      low = 0x80;
      high = 0xBF;
    }
    i += need + 1;
  }
  return std::nullopt;
}

template <class Json>
bool append_value(std::string& out, const Json& value, std::string& error) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      out.append("null");
      return true;
    case nlohmann::json::value_t::boolean:
      out.append(value.template get<bool>() ? "true" : "false");
      return true;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: {
      char buffer[24];
      const auto written = value.is_number_unsigned()
                               ? std::to_chars(buffer, buffer + sizeof buffer, value.template get<std::uint64_t>())
                               : std::to_chars(buffer, buffer + sizeof buffer, value.template get<std::int64_t>());
      out.append(buffer, written.ptr);
      return true;
    }
    case nlohmann::json::value_t::number_float: {
      const double number = value.template get<double>();
      if (!std::isfinite(number)) {
        out.append("null");
        return true;
      }
      // The shortest text that reads back to the same value; whole numbers stay plain.
      char buffer[32];
      const auto written = std::to_chars(buffer, buffer + sizeof buffer, number);
      out.append(buffer, written.ptr);
      return true;
    }
    case nlohmann::json::value_t::string: {
      const auto& text = value.template get_ref<const std::string&>();
      if (auto fault = utf8_fault(text)) {
        error = std::move(*fault);
        return false;
      }
      common::append_json_string(out, text);
      return true;
    }
    case nlohmann::json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        if (!append_value(out, element, error)) return false;
      }
      out.push_back(']');
      return true;
    }
    case nlohmann::json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, element] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        if (auto fault = utf8_fault(key)) {
          error = std::move(*fault);
          return false;
        }
        common::append_json_string(out, key);
        out.push_back(':');
        if (!append_value(out, element, error)) return false;
      }
      out.push_back('}');
      return true;
    }
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
      break;
  }
  error = "a binary or discarded value has no JSON text";
  return false;
}

template <class Json>
common::Result<std::string> answer_text_of(const Json& value) {
  std::string out;
  out.reserve(128);
  std::string error;
  if (!append_value(out, value, error)) return std::unexpected(common::ErrorText(std::move(error)));
  return out;
}

}  // namespace

common::Result<std::string> answer_json_text(const nlohmann::ordered_json& value) { return answer_text_of(value); }

common::Result<std::string> answer_json_text(const nlohmann::json& value) { return answer_text_of(value); }

}  // namespace quillory::dispatch
