#include "common/record_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/json.h"
#include "common/text.h"

namespace quillory::common {
namespace {

constexpr std::uint64_t kI64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

std::string_view read_fault_category(ReadFault fault) {
  switch (fault) {
    case ReadFault::eof: return "eof";
    case ReadFault::syntax: return "syntax";
    case ReadFault::io: return "io";
    default: return "data";
  }
}

std::string unknown_key_message(std::string_view key, std::span<const std::string_view> declared) {
  std::string out = "unknown field `";
  out.append(key).append("`, ");
  if (declared.empty()) return out.append("there are no fields");
  if (declared.size() == 1) return out.append("expected `").append(declared[0]).append("`");
  if (declared.size() == 2) {
    return out.append("expected `").append(declared[0]).append("` or `").append(declared[1]).append("`");
  }
  out.append("expected one of ");
  for (std::size_t i = 0; i < declared.size(); ++i) {
    if (i > 0) out.append(", ");
    out.append("`").append(declared[i]).append("`");
  }
  return out;
}

std::string unknown_variant_message(std::string_view word, std::span<const std::string_view> allowed) {
  std::string out = "unknown variant `";
  out.append(word).append("`, ");
  if (allowed.size() == 1) return out.append("expected `").append(allowed[0]).append("`");
  if (allowed.size() == 2) {
    return out.append("expected `").append(allowed[0]).append("` or `").append(allowed[1]).append("`");
  }
  out.append("expected one of ");
  for (std::size_t i = 0; i < allowed.size(); ++i) {
    if (i > 0) out.append(", ");
    out.append("`").append(allowed[i]).append("`");
  }
  return out;
}

bool JsonPull::fail(ReadFault fault, std::string message, std::string key) {
  if (error_) return false;
  const std::size_t at = std::min(pos_, text_.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::size_t column = at < text_.size() ? at - line_start + 1 : at - line_start;
  std::string located = message;
  located.append(" at line ").append(std::to_string(line)).append(" column ").append(std::to_string(column));
  error_ = ReadError{fault, std::move(key), std::move(message), std::move(located), line, column};
  return false;
}

JsonPull::Token JsonPull::peek() {
  if (error_) return Token::other;
  skip_space();
  if (pos_ >= text_.size()) return Token::end;
  switch (text_[pos_]) {
    case 'n': return Token::null;
    case 't':
    case 'f': return Token::boolean;
    case '"': return Token::string;
    case '[': return Token::array;
    case '{': return Token::object;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': return Token::number;
    default: return Token::other;
  }
}

bool JsonPull::enter() {
  if (++depth_ > kMaxDepth) return fail(ReadFault::syntax, "recursion limit exceeded");
  return true;
}

bool JsonPull::expect_literal(std::string_view word) {
  if (text_.size() - pos_ < word.size()) {
    if (text_.substr(pos_) == word.substr(0, text_.size() - pos_)) {
      pos_ = text_.size();
      return fail(ReadFault::eof, "EOF while parsing a value");
    }
    return fail(ReadFault::syntax, "expected ident");
  }
  if (text_.compare(pos_, word.size(), word) != 0) return fail(ReadFault::syntax, "expected ident");
  pos_ += word.size();
  return true;
}

bool JsonPull::scan_string(std::string_view& out) {
  ++pos_;  // the opening quote
  const std::size_t start = pos_;
  const std::size_t size = text_.size();
  // Plain runs are kept as a view of the text; once an escape is met the string is built in
  // the scratch buffer, `run` marking the bytes not copied yet.
  bool copied = false;
  std::size_t run = start;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  for (;;) {
    // Eight bytes at a time while none is a quote, a backslash, a control or non-ASCII byte.
    while (pos_ + 8 <= size) {
      std::uint64_t word = 0;
      std::memcpy(&word, text_.data() + pos_, 8);
      const auto zero_byte = [&](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
      const std::uint64_t special = zero_byte(word ^ (kOnes * '"')) | zero_byte(word ^ (kOnes * '\\')) |
                                    ((word - kOnes * 0x20) & ~word & kHighs) | (word & kHighs);
      if (special != 0) break;
      pos_ += 8;
    }
    if (pos_ >= size) break;
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      if (copied) {
        scratch_.append(text_.substr(run, pos_ - run));
        out = scratch_;
      } else {
        out = text_.substr(start, pos_ - start);
      }
      ++pos_;
      return true;
    }
    if (c < 0x20) return fail(ReadFault::syntax, "control character (\\u0000-\\u001F) found while parsing a string");
    if (c >= 0x80) {
      const Utf8Sequence sequence = utf8_sequence_at(text_, pos_);
      if (!sequence.valid) return fail(ReadFault::syntax, "invalid UTF-8 in string");
      pos_ += sequence.length;
      continue;
    }
    if (c != '\\') {
      ++pos_;
      continue;
    }
    if (!copied) {
      scratch_.clear();
      copied = true;
    }
    scratch_.append(text_.substr(run, pos_ - run));
    if (pos_ + 1 >= size) {
      pos_ = size;
      return fail(ReadFault::eof, "EOF while parsing a string");
    }
    const char escape = text_[pos_ + 1];
    pos_ += 2;
    switch (escape) {
      case '"': scratch_.push_back('"'); break;
      case '\\': scratch_.push_back('\\'); break;
      case '/': scratch_.push_back('/'); break;
      case 'b': scratch_.push_back('\b'); break;
      case 'f': scratch_.push_back('\f'); break;
      case 'n': scratch_.push_back('\n'); break;
      case 'r': scratch_.push_back('\r'); break;
      case 't': scratch_.push_back('\t'); break;
      case 'u': {
        const auto read_hex = [&](std::uint32_t& code) {
          if (pos_ + 4 > size) {
            pos_ = size;
            return fail(ReadFault::eof, "EOF while parsing a string");
          }
          code = 0;
          for (int i = 0; i < 4; ++i) {
            const int digit = hex_value(text_[pos_ + static_cast<std::size_t>(i)]);
            if (digit < 0) return fail(ReadFault::syntax, "invalid escape");
            code = code * 16 + static_cast<std::uint32_t>(digit);
          }
          pos_ += 4;
          return true;
        };
        std::uint32_t code = 0;
        if (!read_hex(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return fail(ReadFault::syntax, "lone leading surrogate in hex escape");
        if (code >= 0xD800 && code <= 0xDBFF) {
          if (pos_ + 2 > size || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
            return fail(ReadFault::syntax, "unexpected end of hex escape");
          }
          pos_ += 2;
          std::uint32_t low = 0;
          if (!read_hex(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return fail(ReadFault::syntax, "lone leading surrogate in hex escape");
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(scratch_, code);
        break;
      }
      default: return fail(ReadFault::syntax, "invalid escape");
    }
    run = pos_;
  }
  return fail(ReadFault::eof, "EOF while parsing a string");
}

bool JsonPull::scan_number(Number& out) {
  const std::size_t start = pos_;
  const std::size_t size = text_.size();
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= size) return fail(ReadFault::eof, "EOF while parsing a value");
  if (text_[pos_] < '0' || text_[pos_] > '9') return fail(ReadFault::syntax, "invalid number");
  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (text_[pos_] == '0') {
    ++pos_;
    if (pos_ < size && text_[pos_] >= '0' && text_[pos_] <= '9') return fail(ReadFault::syntax, "invalid number");
  } else {
    while (pos_ < size && text_[pos_] >= '0' && text_[pos_] <= '9') {
      const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
      magnitude = magnitude * 10 + digit;
      ++pos_;
    }
  }
  bool floating = overflow;
  if (pos_ < size && text_[pos_] == '.') {
    floating = true;
    ++pos_;
    if (pos_ >= size) return fail(ReadFault::eof, "EOF while parsing a value");
    if (text_[pos_] < '0' || text_[pos_] > '9') return fail(ReadFault::syntax, "invalid number");
    while (pos_ < size && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
  }
  if (pos_ < size && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    floating = true;
    ++pos_;
    if (pos_ < size && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= size) return fail(ReadFault::eof, "EOF while parsing a value");
    if (text_[pos_] < '0' || text_[pos_] > '9') return fail(ReadFault::syntax, "invalid number");
    while (pos_ < size && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
  }
  if (!floating && negative && magnitude > kI64Max + 1) floating = true;
  if (!floating) {
    out.kind = negative ? Number::Kind::negative_int : Number::Kind::unsigned_int;
    out.magnitude = magnitude;
    return true;
  }
  double value = 0;
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  const auto parsed = std::from_chars(first, last, value);
  if (parsed.ec != std::errc() || !std::isfinite(value)) return fail(ReadFault::syntax, "number out of range");
  out.kind = Number::Kind::floating;
  out.value = value;
  return true;
}

std::string JsonPull::number_text(const Number& number) {
  switch (number.kind) {
    case Number::Kind::unsigned_int: return std::to_string(number.magnitude);
    case Number::Kind::negative_int: return "-" + std::to_string(number.magnitude);
    case Number::Kind::floating: break;
  }
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, number.value);
  std::string text(buffer, written.ptr);
  if (text.find_first_of(".eEn") == std::string::npos) text.append(".0");
  return text;
}

std::string JsonPull::describe_next() {
  switch (peek()) {
    case Token::null:
      expect_literal("null");
      return "null";
    case Token::boolean: {
      bool value = false;
      read_bool(value);
      return value ? "boolean `true`" : "boolean `false`";
    }
    case Token::number: {
      Number number;
      if (!scan_number(number)) return "number";
      return (number.kind == Number::Kind::floating ? "floating point `" : "integer `") + number_text(number) + "`";
    }
    case Token::string: {
      std::string_view text;
      if (!scan_string(text)) return "string";
      // Written as a JSON string, so a quote or a line break inside cannot blur the message.
      std::string described = "string ";
      append_json_string(described, text);
      return described;
    }
    case Token::array: return "sequence";
    case Token::object: return "map";
    default: return "value";
  }
}

bool JsonPull::fail_type(std::string_view expected) {
  if (error_) return false;
  const Token token = peek();
  if (token == Token::end) return fail(ReadFault::eof, "EOF while parsing a value");
  if (token == Token::other) return fail(ReadFault::syntax, "expected value");
  const std::string found = describe_next();
  if (error_) return false;
  return fail(ReadFault::invalid_type, "invalid type: " + found + ", expected " + std::string(expected));
}

bool JsonPull::read_null() {
  if (peek() != Token::null) return false;
  return expect_literal("null");
}

bool JsonPull::read_string_view(std::string_view& out, std::string_view expected) {
  if (peek() != Token::string) return fail_type(expected);
  return scan_string(out);
}

bool JsonPull::read_string(std::string& out, std::string_view expected) {
  std::string_view view;
  if (!read_string_view(view, expected)) return false;
  out.assign(view);
  return true;
}

bool JsonPull::read_bool(bool& out, std::string_view expected) {
  if (peek() != Token::boolean) return fail_type(expected);
  if (text_[pos_] == 't') {
    out = true;
    return expect_literal("true");
  }
  out = false;
  return expect_literal("false");
}

bool JsonPull::read_u64(std::uint64_t& out, std::string_view expected) {
  if (peek() != Token::number) return fail_type(expected);
  Number number;
  if (!scan_number(number)) return false;
  switch (number.kind) {
    case Number::Kind::unsigned_int: out = number.magnitude; return true;
    case Number::Kind::negative_int:
      if (number.magnitude == 0) {
        out = 0;
        return true;
      }
      return fail(ReadFault::invalid_value, "invalid value: integer `" + number_text(number) + "`, expected " + std::string(expected));
    case Number::Kind::floating: break;
  }
  return fail(ReadFault::invalid_type, "invalid type: floating point `" + number_text(number) + "`, expected " + std::string(expected));
}

bool JsonPull::read_u32(std::uint32_t& out, std::string_view expected) {
  std::uint64_t wide = 0;
  const std::size_t start = pos_;
  if (!read_u64(wide, expected)) return false;
  if (wide > std::numeric_limits<std::uint32_t>::max()) {
    pos_ = std::max(pos_, start);
    return fail(ReadFault::invalid_value, "invalid value: integer `" + std::to_string(wide) + "`, expected " + std::string(expected));
  }
  out = static_cast<std::uint32_t>(wide);
  return true;
}

bool JsonPull::read_i64(std::int64_t& out, std::string_view expected) {
  if (peek() != Token::number) return fail_type(expected);
  Number number;
  if (!scan_number(number)) return false;
  switch (number.kind) {
    case Number::Kind::unsigned_int:
      if (number.magnitude > kI64Max) {
        return fail(ReadFault::invalid_value, "invalid value: integer `" + number_text(number) + "`, expected " + std::string(expected));
      }
      out = static_cast<std::int64_t>(number.magnitude);
      return true;
    case Number::Kind::negative_int:
      out = number.magnitude == kI64Max + 1 ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(number.magnitude);
      return true;
    case Number::Kind::floating: break;
  }
  return fail(ReadFault::invalid_type, "invalid type: floating point `" + number_text(number) + "`, expected " + std::string(expected));
}

bool JsonPull::read_double(double& out, std::string_view expected) {
  if (peek() != Token::number) return fail_type(expected);
  Number number;
  if (!scan_number(number)) return false;
  switch (number.kind) {
    case Number::Kind::unsigned_int: out = static_cast<double>(number.magnitude); break;
    case Number::Kind::negative_int: out = -static_cast<double>(number.magnitude); break;
    case Number::Kind::floating: out = number.value; break;
  }
  return true;
}

bool JsonPull::begin_object(std::string_view expected) {
  if (peek() != Token::object) return fail_type(expected);
  if (!enter()) return false;
  ++pos_;
  first_in_container_ = true;
  return true;
}

bool JsonPull::next_key(std::string_view& key) {
  if (error_) return false;
  skip_space();
  if (pos_ >= text_.size()) return fail(ReadFault::eof, "EOF while parsing an object");
  if (first_in_container_) {
    first_in_container_ = false;
    if (text_[pos_] == '}') {
      ++pos_;
      --depth_;
      return false;
    }
  } else {
    if (text_[pos_] == '}') {
      ++pos_;
      --depth_;
      return false;
    }
    if (text_[pos_] != ',') return fail(ReadFault::syntax, "expected `,` or `}`");
    ++pos_;
    skip_space();
    if (pos_ >= text_.size()) return fail(ReadFault::eof, "EOF while parsing an object");
    if (text_[pos_] == '}') return fail(ReadFault::syntax, "trailing comma");
  }
  if (text_[pos_] != '"') return fail(ReadFault::syntax, "key must be a string");
  if (!scan_string(key)) return false;
  skip_space();
  if (pos_ >= text_.size()) return fail(ReadFault::eof, "EOF while parsing an object");
  if (text_[pos_] != ':') return fail(ReadFault::syntax, "expected `:`");
  ++pos_;
  return true;
}

bool JsonPull::begin_array(std::string_view expected) {
  if (peek() != Token::array) return fail_type(expected);
  if (!enter()) return false;
  ++pos_;
  first_in_container_ = true;
  return true;
}

bool JsonPull::next_element() {
  if (error_) return false;
  skip_space();
  if (pos_ >= text_.size()) return fail(ReadFault::eof, "EOF while parsing a list");
  if (text_[pos_] == ']') {
    ++pos_;
    --depth_;
    first_in_container_ = false;
    return false;
  }
  if (first_in_container_) {
    first_in_container_ = false;
    return true;
  }
  if (text_[pos_] != ',') return fail(ReadFault::syntax, "expected `,` or `]`");
  ++pos_;
  skip_space();
  if (pos_ >= text_.size()) return fail(ReadFault::eof, "EOF while parsing a list");
  if (text_[pos_] == ']') return fail(ReadFault::syntax, "trailing comma");
  return true;
}

bool JsonPull::skip_value() {
  switch (peek()) {
    case Token::null: return expect_literal("null");
    case Token::boolean: return expect_literal(text_[pos_] == 't' ? "true" : "false");
    case Token::number: {
      Number number;
      return scan_number(number);
    }
    case Token::string: {
      std::string_view ignored;
      return scan_string(ignored);
    }
    case Token::array:
      if (!begin_array("a sequence")) return false;
      while (next_element()) {
        if (!skip_value()) return false;
      }
      return !failed();
    case Token::object: {
      if (!begin_object("a map")) return false;
      std::string_view key;
      while (next_key(key)) {
        if (!skip_value()) return false;
      }
      return !failed();
    }
    case Token::end: return fail(ReadFault::eof, "EOF while parsing a value");
    case Token::other: break;
  }
  return fail(ReadFault::syntax, "expected value");
}

bool JsonPull::read_any(nlohmann::json& out) {
  switch (peek()) {
    case Token::null:
      out = nullptr;
      return expect_literal("null");
    case Token::boolean: {
      bool value = false;
      if (!read_bool(value)) return false;
      out = value;
      return true;
    }
    case Token::number: {
      Number number;
      if (!scan_number(number)) return false;
      if (number.kind == Number::Kind::unsigned_int) {
        out = number.magnitude;
      } else if (number.kind == Number::Kind::negative_int) {
        out = number.magnitude == kI64Max + 1 ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(number.magnitude);
      } else {
        out = number.value;
      }
      return true;
    }
    case Token::string: {
      std::string_view text;
      if (!scan_string(text)) return false;
      out = std::string(text);
      return true;
    }
    case Token::array:
      if (!begin_array("a sequence")) return false;
      out = nlohmann::json::array();
      while (next_element()) {
        nlohmann::json element;
        if (!read_any(element)) return false;
        out.push_back(std::move(element));
      }
      return !failed();
    case Token::object: {
      if (!begin_object("a map")) return false;
      out = nlohmann::json::object();
      std::string_view key;
      while (next_key(key)) {
        std::string name(key);
        if (out.contains(name)) return fail(ReadFault::duplicate_key, "duplicate field `" + name + "`", name);
        nlohmann::json value;
        if (!read_any(value)) return false;
        out.emplace(std::move(name), std::move(value));
      }
      return !failed();
    }
    case Token::end: return fail(ReadFault::eof, "EOF while parsing a value");
    case Token::other: break;
  }
  return fail(ReadFault::syntax, "expected value");
}

bool JsonPull::finish() {
  if (error_) return false;
  skip_space();
  if (pos_ != text_.size()) return fail(ReadFault::syntax, "trailing characters");
  return true;
}

}  // namespace quillory::common
