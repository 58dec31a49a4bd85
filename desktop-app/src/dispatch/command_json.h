#pragma once
// Reading and writing the JSON values that cross the command boundary: plain values, lists,
// enumerations and records, each read with a message that names what was found and what was
// expected ("invalid type: string \"x\", expected a boolean", "missing field `sessionId`",
// "unknown variant `x`, expected `ask` or `build`"). A record is a plain structure with a
// field list; its reader and writer are generated from that list, so the list is the only code
// that knows the record's JSON keys.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace quillory::dispatch {

// ---- messages ----

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);
// "invalid type: <found>, expected <expected>"
common::ErrorText json_invalid_type(const nlohmann::json& found, std::string_view expected);
// "invalid value: <found>, expected <expected>"
common::ErrorText json_invalid_value(const nlohmann::json& found, std::string_view expected);
// "unknown variant `<value>`, expected `a`", "... expected `a` or `b`", "... expected one of `a`, `b`, `c`"
common::ErrorText json_unknown_variant(std::string_view value, std::span<const std::string_view> allowed);
// "missing field `<key>`"
common::ErrorText json_missing_field(std::string_view key);
// "duplicate field `<key>`"
common::ErrorText json_duplicate_field(std::string_view key);

// ---- enumerations ----

// Specialise for an enumeration whose values 0..N-1 are written as `values`:
//   template <> struct EnumNames<E> { static constexpr std::string_view type_name = "E";
//                                     static constexpr std::array<std::string_view, N> values{...}; };
template <class E>
struct EnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
  EnumNames<E>::type_name;
  EnumNames<E>::values;
};

template <NamedEnum E>
constexpr std::string_view enum_text(E value) {
  return EnumNames<E>::values[static_cast<std::size_t>(value)];
}

template <NamedEnum E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
  for (std::size_t i = 0; i < EnumNames<E>::values.size(); ++i) {
    if (EnumNames<E>::values[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// ---- records ----

enum class FieldPresence : std::uint8_t {
  required,   // a missing key fails
  optional,   // member is std::optional: a missing key or null is absent
  defaulted,  // a missing key keeps the member's default; null fails like any wrong value
};

template <class Record, class Member>
struct RecordField {
  std::string_view key;
  Member Record::*member;
  FieldPresence presence;
};

template <class Record, class Member>
constexpr RecordField<Record, Member> field(std::string_view key, Member Record::*member,
                                           FieldPresence presence = FieldPresence::required) {
  return {key, member, presence};
}

// Specialise for a record:
//   template <> struct RecordFields<R> { static constexpr std::string_view name = "R";
//     static constexpr bool absent_as_null = false;  // how the writer shows an absent optional
//     static constexpr auto fields = std::make_tuple(field("key", &R::member), ...); };
template <class R>
struct RecordFields;

inline constexpr FieldPresence kRequired = FieldPresence::required;
inline constexpr FieldPresence kOptional = FieldPresence::optional;
inline constexpr FieldPresence kDefaulted = FieldPresence::defaulted;

// A record's field list, written at global namespace scope by the module that owns the record
// (`module` is its namespace below quillory; the field list sees that namespace's names):
//   QUILLORY_RECORD(tuning, DockAsk, false)
//       field("sessionId", &DockAsk::session_id),
//       field("show", &DockAsk::show, kDefaulted)
//   QUILLORY_RECORD_END
// The last argument is absent_as_null.
#define QUILLORY_RECORD(module, type, absent_null)                     \
  template <>                                                          \
  struct quillory::dispatch::RecordFields<quillory::module::type> {    \
    static constexpr std::string_view name = #type;                    \
    static constexpr bool absent_as_null = absent_null;                \
    static constexpr auto fields = [] {                                \
      using namespace quillory::dispatch;                              \
      using namespace quillory::module;                                \
      return std::make_tuple(
#define QUILLORY_RECORD_END \
  );                        \
    }();                    \
  };

// An enumeration's written values in declaration order, at global namespace scope:
//   QUILLORY_ENUM_NAMES(tuning, TurnKind, 2, "ask", "build")
#define QUILLORY_ENUM_NAMES(module, type, count, ...)                             \
  template <>                                                                     \
  struct quillory::dispatch::EnumNames<quillory::module::type> {                  \
    static constexpr std::string_view type_name = #type;                          \
    static constexpr std::array<std::string_view, count> values{__VA_ARGS__};     \
  };

template <class R>
concept Record = requires {
  RecordFields<R>::name;
  RecordFields<R>::fields;
};

// ---- readers ----

template <class T>
struct JsonReader;

template <class T>
common::Result<T> read_json(const nlohmann::json& value) {
  return JsonReader<T>::read(value);
}

// Parses `text` strictly (a repeated key fails with "duplicate field `<key>`") and reads it.
common::Result<nlohmann::json> parse_record_text(std::string_view text);
template <class T>
common::Result<T> read_json_text(std::string_view text) {
  auto value = parse_record_text(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return read_json<T>(*value);
}

template <>
struct JsonReader<std::string> {
  static common::Result<std::string> read(const nlohmann::json& value);
};
template <>
struct JsonReader<bool> {
  static common::Result<bool> read(const nlohmann::json& value);
};
// A count: 0 to the largest unsigned 64-bit value.
template <>
struct JsonReader<std::uint64_t> {
  static common::Result<std::uint64_t> read(const nlohmann::json& value);
};
// A small count: 0 to the largest unsigned 32-bit value.
template <>
struct JsonReader<std::uint32_t> {
  static common::Result<std::uint32_t> read(const nlohmann::json& value);
};
// A whole number in the signed 64-bit range.
template <>
struct JsonReader<std::int64_t> {
  static common::Result<std::int64_t> read(const nlohmann::json& value);
};
// Any JSON number, integers converted to a 64-bit float.
template <>
struct JsonReader<double> {
  static common::Result<double> read(const nlohmann::json& value);
};
// Any JSON value, kept unchanged.
template <>
struct JsonReader<nlohmann::json> {
  static common::Result<nlohmann::json> read(const nlohmann::json& value) { return value; }
};

template <class T>
struct JsonReader<std::optional<T>> {
  static common::Result<std::optional<T>> read(const nlohmann::json& value) {
    if (value.is_null()) return std::optional<T>();
    auto inner = JsonReader<T>::read(value);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct JsonReader<std::vector<T>> {
  static common::Result<std::vector<T>> read(const nlohmann::json& value) {
    if (!value.is_array()) return std::unexpected(json_invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (const nlohmann::json& element : value) {
      auto item = JsonReader<T>::read(element);
      if (!item) return std::unexpected(std::move(item.error()));
      out.push_back(std::move(*item));
    }
    return out;
  }
};

// A JSON object whose values are each a T, keyed by text.
template <class T>
struct JsonReader<std::map<std::string, T>> {
  static common::Result<std::map<std::string, T>> read(const nlohmann::json& value) {
    if (!value.is_object()) return std::unexpected(json_invalid_type(value, "a map"));
    std::map<std::string, T> out;
    for (auto entry = value.begin(); entry != value.end(); ++entry) {
      auto item = JsonReader<T>::read(entry.value());
      if (!item) return std::unexpected(std::move(item.error()));
      out.emplace(entry.key(), std::move(*item));
    }
    return out;
  }
};

namespace command_json_detail {
// The text of an enumeration value in its plain form ("x") or its longer form ({"x": null}).
common::Result<std::string_view> enum_variant_text(const nlohmann::json& value, std::string_view type_name);
}  // namespace command_json_detail

template <NamedEnum E>
struct JsonReader<E> {
  static common::Result<E> read(const nlohmann::json& value) {
    auto text = command_json_detail::enum_variant_text(value, EnumNames<E>::type_name);
    if (!text) return std::unexpected(std::move(text.error()));
    if (auto known = enum_from_text<E>(*text)) return *known;
    return std::unexpected(json_unknown_variant(*text, EnumNames<E>::values));
  }
};

template <Record R>
struct JsonReader<R> {
  static common::Result<R> read(const nlohmann::json& value) {
    if (!value.is_object()) {
      return std::unexpected(json_invalid_type(value, std::string("struct ").append(RecordFields<R>::name)));
    }
    R out{};
    std::optional<common::ErrorText> error;
    std::apply([&](const auto&... fields) { (read_field(value, out, fields, error) && ...); }, RecordFields<R>::fields);
    if (error) return std::unexpected(std::move(*error));
    return out;
  }

 private:
  template <class Member>
  static bool read_field(const nlohmann::json& object, R& out, const RecordField<R, Member>& spec,
                         std::optional<common::ErrorText>& error) {
    auto found = object.find(spec.key);
    if (found == object.end()) {
      if (spec.presence == FieldPresence::required) {
        error = json_missing_field(spec.key);
        return false;
      }
      return true;
    }
    auto value = JsonReader<Member>::read(*found);
    if (!value) {
      error = std::move(value.error());
      return false;
    }
    out.*(spec.member) = std::move(*value);
    return true;
  }
};

// ---- writers ----

template <class T>
nlohmann::ordered_json write_json(const T& value);

namespace command_json_detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<std::map<std::string, T>> : std::true_type {};
}  // namespace command_json_detail

// Strings, flags, numbers, JSON values, lists, maps, enumerations (as their text) and records
// (keys in field order; an absent optional omitted, or written as null where the record says
// so); other types through their to_json.
template <class T>
nlohmann::ordered_json write_json(const T& value) {
  if constexpr (command_json_detail::IsOptional<T>::value) {
    return value ? write_json(*value) : nlohmann::ordered_json(nullptr);
  } else if constexpr (command_json_detail::IsVector<T>::value) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& element : value) out.push_back(write_json(element));
    return out;
  } else if constexpr (command_json_detail::IsMap<T>::value) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [key, element] : value) out[key] = write_json(element);
    return out;
  } else if constexpr (NamedEnum<T>) {
    return nlohmann::ordered_json(std::string(enum_text(value)));
  } else if constexpr (Record<T>) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    std::apply(
        [&](const auto&... fields) {
          (
              [&] {
                const auto& member = value.*(fields.member);
                if constexpr (command_json_detail::IsOptional<std::remove_cvref_t<decltype(member)>>::value) {
                  if (!member && !RecordFields<T>::absent_as_null) return;
                }
                out[std::string(fields.key)] = write_json(member);
              }(),
              ...);
        },
        RecordFields<T>::fields);
    return out;
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return nlohmann::ordered_json(value);
  } else {
    return nlohmann::ordered_json(value);
  }
}

}  // namespace quillory::dispatch
