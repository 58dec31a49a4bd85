#include "common/canonical_json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "common/json.h"

namespace quillory::common {
namespace {

constexpr std::string_view kNotFinite = "NaN and +/-Infinity are not permitted in JSON";

void append_number(std::string& out, double value) {
  if (value == 0) {  // +0 and -0 alike
    out.push_back('0');
    return;
  }
  // Whole numbers below 2^53 are their own shortest form.
  if (std::abs(value) < 9007199254740992.0 && value == std::trunc(value)) {
    std::array<char, 24> whole{};
    auto [whole_end, whole_ec] = std::to_chars(whole.data(), whole.data() + whole.size(), static_cast<std::int64_t>(value));
    (void)whole_ec;
    out.append(whole.data(), static_cast<std::size_t>(whole_end - whole.data()));
    return;
  }
  // Shortest round-trip digits in scientific form: d[.ddd]e[+-]x.
  std::array<char, 32> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  (void)ec;  // 32 bytes hold every double
  std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  int exponent = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  std::array<char, 20> digits{};
  std::size_t k = 0;
  for (char c : mantissa) {
    if (c != '.') digits[k++] = c;
  }
  const int n = exponent + 1;  // the decimal point stands after n digits
  const int count = static_cast<int>(k);
  if (count <= n && n <= 21) {
    out.append(digits.data(), k);
    out.append(static_cast<std::size_t>(n - count), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits.data(), static_cast<std::size_t>(n));
    out.push_back('.');
    out.append(digits.data() + n, static_cast<std::size_t>(count - n));
  } else if (-6 < n && n <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-n), '0');
    out.append(digits.data(), k);
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits.data() + 1, k - 1);
    }
    out.push_back('e');
    out.push_back(n - 1 < 0 ? '-' : '+');
    std::array<char, 8> exp{};
    auto [exp_end, exp_ec] = std::to_chars(exp.data(), exp.data() + exp.size(), std::abs(n - 1));
    (void)exp_ec;
    out.append(exp.data(), static_cast<std::size_t>(exp_end - exp.data()));
  }
}

template <class Integer>
void append_integer(std::string& out, Integer value) {
  std::array<char, 24> text{};
  auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value);
  (void)ec;  // 24 bytes hold every 64-bit integer
  out.append(text.data(), static_cast<std::size_t>(end - text.data()));
}

bool append_value(std::string& out, const nlohmann::json& value, CanonicalIntegers integers) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
      out.append("null");
      return true;
    case Type::boolean:
      out.append(value.get_ref<const bool&>() ? "true" : "false");
      return true;
    case Type::number_integer:
      if (integers == CanonicalIntegers::exact) {
        append_integer(out, value.get_ref<const std::int64_t&>());
      } else {
        append_number(out, static_cast<double>(value.get_ref<const std::int64_t&>()));
      }
      return true;
    case Type::number_unsigned:
      if (integers == CanonicalIntegers::exact) {
        append_integer(out, value.get_ref<const std::uint64_t&>());
      } else {
        append_number(out, static_cast<double>(value.get_ref<const std::uint64_t&>()));
      }
      return true;
    case Type::number_float: {
      const double number = value.get_ref<const double&>();
      if (!std::isfinite(number)) return false;
      append_number(out, number);
      return true;
    }
    case Type::string:
      append_json_string(out, value.get_ref<const std::string&>());
      return true;
    case Type::binary:
      // Not a JSON value: written as the array of its bytes, as nlohmann would.
      out.push_back('[');
      for (std::size_t i = 0; i < value.get_binary().size(); ++i) {
        if (i) out.push_back(',');
        append_number(out, value.get_binary()[i]);
      }
      out.push_back(']');
      return true;
    case Type::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        if (!append_value(out, element, integers)) return false;
      }
      out.push_back(']');
      return true;
    }
    case Type::object: {
      const auto& members = value.get_ref<const nlohmann::json::object_t&>();
      // Keys without an escaped byte or a byte up to the quotation mark sort the same raw and
      // written: the members are then written straight in the map's order.
      const bool plain = std::all_of(members.begin(), members.end(), [](const auto& member) {
        return std::all_of(member.first.begin(), member.first.end(),
                           [](char c) { return static_cast<unsigned char>(c) > '"' && c != '\\'; });
      });
      if (plain) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : members) {
          if (!first) out.push_back(',');
          first = false;
          out.push_back('"');
          out.append(key);
          out.append("\":");
          if (!append_value(out, member, integers)) return false;
        }
        out.push_back('}');
        return true;
      }
      // The map holds the keys in raw byte order; the written order differs only where a key
      // needs an escape or continues another key with a byte below the closing quotation
      // mark. Each key is written once, then the members are ordered by that text when needed.
      struct Member {
        std::string key;
        const nlohmann::json* value;
      };
      std::vector<Member> written;
      written.reserve(members.size());
      bool sorted = true;
      for (const auto& [key, member] : members) {
        std::string text;
        text.reserve(key.size() + 2);
        append_json_string(text, key);
        if (sorted && !written.empty() && !(written.back().key < text)) sorted = false;
        written.push_back({std::move(text), &member});
      }
      if (!sorted) {
        std::sort(written.begin(), written.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
      }
      out.push_back('{');
      bool first = true;
      for (const Member& member : written) {
        if (!first) out.push_back(',');
        first = false;
        out.append(member.key);
        out.push_back(':');
        if (!append_value(out, *member.value, integers)) return false;
      }
      out.push_back('}');
      return true;
    }
  }
  return true;
}

}  // namespace

Result<std::string> canonical_json_bytes(const nlohmann::json& value, CanonicalIntegers integers) {
  std::string out;
  out.reserve(128);
  if (!append_value(out, value, integers)) return std::unexpected(ErrorText(std::string(kNotFinite)));
  return out;
}

std::string canonical_json_number(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

}  // namespace quillory::common
