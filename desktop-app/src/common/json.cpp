#include "common/json.h"

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quillory::common {
namespace {

// nlohmann's messages begin with "[json.exception.parse_error.101] "; the bracketed id adds
// nothing for a reader of our codes.
std::string without_exception_id(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    const std::size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

// Builds the document like nlohmann's own DOM parser, but keeps the member names seen in
// each open object so a repeated key stops the parse (nlohmann would keep the last one).
template <class Json>
class StrictDomBuilder {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  explicit StrictDomBuilder(Json& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(number_integer_t value) { return put(value); }
  bool number_unsigned(number_unsigned_t value) { return put(value); }
  bool number_float(number_float_t value, const string_t& text) {
    if (!std::isfinite(value)) {
      error_ = ErrorText("json_invalid", "number overflow parsing '" + text + "'");
      return false;
    }
    return put(value);
  }
  bool string(string_t& value) { return put(std::move(value)); }
  bool binary(binary_t&) {
    error_ = ErrorText("json_invalid", "binary value");
    return false;
  }
  bool start_object(std::size_t) {
    Json* object = place(Json(Json::value_t::object));
    open_.push_back(object);
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& name) {
    if (!keys_.back().insert(name).second) {
      error_ = ErrorText("json_duplicate_key", name);
      return false;
    }
    pending_member_ = &(*open_.back())[name];
    return true;
  }
  bool end_object() {
    open_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open_.push_back(place(Json(Json::value_t::array)));
    keys_.emplace_back();  // kept level with open_; arrays never add to it
    return true;
  }
  bool end_array() {
    open_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    error_ = ErrorText("json_invalid", without_exception_id(error.what()));
    return false;
  }

  std::optional<ErrorText> take_error() { return std::move(error_); }

 private:
  template <class Value>
  bool put(Value&& value) {
    place(Json(std::forward<Value>(value)));
    return true;
  }

  // Stores `value` where the parser is: the root, the next array element or the member
  // whose key came last. The returned address stays valid while the value is open, because
  // its container only grows again after the value is closed.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json* parent = open_.back();
    if (parent->is_array()) {
      parent->push_back(std::move(value));
      return &parent->back();
    }
    *pending_member_ = std::move(value);
    return pending_member_;
  }

  Json& root_;
  std::vector<Json*> open_;
  std::vector<std::unordered_set<std::string>> keys_;
  Json* pending_member_ = nullptr;
  std::optional<ErrorText> error_;
};

template <class Json>
Result<Json> parse_strict(std::string_view text) {
  Json root;
  StrictDomBuilder<Json> builder(root);
  try {
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder,
                                        nlohmann::json::input_format_t::json, /*strict=*/true);
    if (std::optional<ErrorText> error = builder.take_error()) return fail(std::move(*error));
    if (!parsed) return fail("json_invalid", "parse failed");
  } catch (const std::exception& error) {
    return fail("json_invalid", without_exception_id(error.what()));
  }
  return root;
}

template <class Json>
Result<void> exact_keys(const Json& object, std::initializer_list<std::string_view> keys) {
  if (!object.is_object()) return fail("json_not_object");
  for (std::string_view key : keys) {
    if (object.find(std::string(key)) == object.end()) return fail("json_key_missing", key);
  }
  for (auto member = object.begin(); member != object.end(); ++member) {
    bool listed = false;
    for (std::string_view key : keys) listed = listed || key == member.key();
    if (!listed) return fail("json_key_unexpected", member.key());
  }
  return ok();
}

template <class Unsigned, class Json>
std::optional<Unsigned> unsigned_of(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.template get<typename Json::number_unsigned_t>();
    if (number <= std::numeric_limits<Unsigned>::max()) return static_cast<Unsigned>(number);
    return std::nullopt;
  }
  if (value.is_number_integer()) {  // a negative number (non-negative ones parse as unsigned)
    const auto number = value.template get<typename Json::number_integer_t>();
    if (number >= 0 && static_cast<std::uint64_t>(number) <= std::numeric_limits<Unsigned>::max()) {
      return static_cast<Unsigned>(number);
    }
  }
  return std::nullopt;
}

template <class Json>
std::optional<std::int64_t> signed_of(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.template get<typename Json::number_unsigned_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
  }
  if (value.is_number_integer()) return value.template get<typename Json::number_integer_t>();
  return std::nullopt;
}

template <class Json>
std::string dump_compact(const Json& value, nlohmann::json::error_handler_t handler) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, handler);
}

template <class Json>
Result<std::string> try_dump_compact(const Json& value) {
  try {
    return dump_compact(value, nlohmann::json::error_handler_t::strict);
  } catch (const std::exception& error) {
    return fail("json_invalid_utf8", without_exception_id(error.what()));
  }
}

}  // namespace

Result<nlohmann::json> parse_json_strict(std::string_view text) {
  return parse_strict<nlohmann::json>(text);
}

Result<nlohmann::ordered_json> parse_json_strict_ordered(std::string_view text) {
  return parse_strict<nlohmann::ordered_json>(text);
}

Result<void> require_exact_keys(const nlohmann::json& object,
                                std::initializer_list<std::string_view> keys) {
  return exact_keys(object, keys);
}

Result<void> require_exact_keys(const nlohmann::ordered_json& object,
                                std::initializer_list<std::string_view> keys) {
  return exact_keys(object, keys);
}

std::optional<std::uint32_t> json_u32(const nlohmann::json& value) {
  return unsigned_of<std::uint32_t>(value);
}
std::optional<std::uint64_t> json_u64(const nlohmann::json& value) {
  return unsigned_of<std::uint64_t>(value);
}
std::optional<std::int64_t> json_i64(const nlohmann::json& value) { return signed_of(value); }
std::optional<std::uint32_t> json_u32(const nlohmann::ordered_json& value) {
  return unsigned_of<std::uint32_t>(value);
}
std::optional<std::uint64_t> json_u64(const nlohmann::ordered_json& value) {
  return unsigned_of<std::uint64_t>(value);
}
std::optional<std::int64_t> json_i64(const nlohmann::ordered_json& value) {
  return signed_of(value);
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xf]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

std::string write_json_compact(const nlohmann::ordered_json& value) {
  return dump_compact(value, nlohmann::json::error_handler_t::replace);
}

Result<std::string> try_write_json_compact(const nlohmann::ordered_json& value) {
  return try_dump_compact(value);
}

std::string write_json_sorted_compact(const nlohmann::json& value) {
  return dump_compact(value, nlohmann::json::error_handler_t::replace);
}

Result<std::string> try_write_json_sorted_compact(const nlohmann::json& value) {
  return try_dump_compact(value);
}

}  // namespace quillory::common
