#pragma once
// Reading and writing the JSON values that cross the command boundary: plain values, lists,
// enumerations and records. Reading is the record reader's (common/record_reader.h), each
// failure a message that names what was found and what was expected ("invalid type: string
// \"x\", expected a boolean", "missing field `sessionId`", "unknown variant `x`, expected `ask`
// or `build`"). A record is a plain structure with a field list; its reader and writer are
// generated from that list, so the list is the only code that knows the record's JSON keys.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/record_reader.h"
#include "common/result.h"

namespace quillory::dispatch {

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

// How a key of a command record reads when it is absent or null.
inline constexpr common::FieldPresence kRequired = common::FieldPresence::required;
// The member is std::optional: a missing key or null is absent.
inline constexpr common::FieldPresence kOptional = common::FieldPresence::optional;
// A missing key keeps the member's default; null fails like any wrong value of the member.
inline constexpr common::FieldPresence kDefaulted = common::FieldPresence::defaulted_typed;

// A record's field list, written at global namespace scope by the module that owns the record
// (`module` is its namespace below quillory; the field list sees that namespace's names). The
// list is read by the one record reader (common/record_reader.h); a command record ignores
// keys it does not declare. The last argument is how the writer shows an absent optional:
//   QUILLORY_RECORD(tuning, DockAsk, false)
//       field("sessionId", &DockAsk::session_id),
//       field("show", &DockAsk::show, kDefaulted)
//   QUILLORY_RECORD_END
#define QUILLORY_RECORD(module, type, absent_null)                                                    \
  template <>                                                                                         \
  struct quillory::common::RecordFields<quillory::module::type> {                                     \
    static constexpr std::string_view name = #type;                                                   \
    static constexpr quillory::common::UnknownKeys unknown_keys = quillory::common::UnknownKeys::skip; \
    static constexpr bool absent_as_null = absent_null;                                               \
    static constexpr auto fields = [] {                                                               \
      using namespace quillory::common;                                                               \
      using namespace quillory::dispatch;                                                             \
      using namespace quillory::module;                                                               \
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

// A command record: a field list with the writer's absent form.
template <class R>
concept Record = common::FieldListRecord<R> && requires { common::RecordFields<R>::absent_as_null; };

// ---- readers ----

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

// Reads the word of an enumeration value in its plain form ("x") or its longer form
// ({"x": null}); false with the reader's error held.
bool read_enum_word(common::JsonPull& in, std::string_view type_name, std::string& word);

// The types take_plain knows.
template <class T>
inline constexpr bool kHasPlainForm =
    std::is_same_v<T, nlohmann::json> || std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
    std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::int64_t> ||
    std::is_same_v<T, double> || std::is_same_v<T, std::vector<std::string>>;

// The value itself where it already has the exact form a T is read from (a string for
// text, an unsigned integer in range for a count, ...): most arguments of a call are, and
// they need no reading. Anything else is left to the record reader, whose rules and words
// decide; so this must only take what that reader would take, unchanged.
template <class T>
bool take_plain(const nlohmann::json& value, T& out) {
  if constexpr (std::is_same_v<T, nlohmann::json>) {
    out = value;  // a JSON value argument is kept as the call's own parse made it
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return false;
    out = value.get_ref<const std::string&>();
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return false;
    out = value.get<bool>();
    return true;
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    if (!value.is_number_unsigned()) return false;
    out = value.get<std::uint64_t>();
    return true;
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
      return false;
    }
    out = value.get<std::uint32_t>();
    return true;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    if (value.is_number_unsigned() ? value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                                   : !value.is_number_integer()) {
      return false;
    }
    out = value.get<std::int64_t>();
    return true;
  } else if constexpr (std::is_same_v<T, double>) {
    if (!value.is_number() || (value.is_number_float() && !std::isfinite(value.get<double>()))) return false;
    out = value.get<double>();
    return true;
  } else if constexpr (IsOptional<T>::value) {
    if constexpr (kHasPlainForm<typename T::value_type>) {
      if (value.is_null()) {
        out.reset();
        return true;
      }
      return take_plain(value, out.emplace());
    }
    return false;
  } else if constexpr (IsVector<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, std::string>) {
      if (!value.is_array()) return false;
      out.clear();
      out.reserve(value.size());
      for (const nlohmann::json& element : value) {
        if (!element.is_string()) return false;
        out.push_back(element.get_ref<const std::string&>());
      }
      return true;
    }
    return false;
  } else {
    return false;
  }
}
}  // namespace command_json_detail

// Reads a value of a call (an argument) as a T, by the record reader's rules; the failure is
// the reader's words ("missing field `sessionId`"), without a position.
template <class T>
common::Result<T> read_json(const nlohmann::json& value) {
  T plain{};
  if (command_json_detail::take_plain(value, plain)) return plain;
  auto read = common::read_record_value<T>(value);
  if (!read) return std::unexpected(common::ErrorText(std::move(read.error().words)));
  return std::move(*read);
}

// Reads one complete text as a T, by the same rules (a repeated key fails with
// "duplicate field `<key>`").
template <class T>
common::Result<T> read_json_text(std::string_view text) {
  auto read = common::read_record_text<T>(text);
  if (!read) return std::unexpected(common::ErrorText(std::move(read.error().words)));
  return std::move(*read);
}

}  // namespace quillory::dispatch

// The enumerations of the command boundary, read by the record reader from their names.
template <quillory::dispatch::NamedEnum E>
struct quillory::common::ValueReader<E> {
  static bool read(quillory::common::JsonPull& in, E& out) {
    namespace dispatch = quillory::dispatch;
    std::string word;
    if (!dispatch::command_json_detail::read_enum_word(in, dispatch::EnumNames<E>::type_name, word)) return false;
    if (auto known = dispatch::enum_from_text<E>(word)) {
      out = *known;
      return true;
    }
    return in.fail(quillory::common::ReadFault::unknown_variant,
                   quillory::common::unknown_variant_message(word, dispatch::EnumNames<E>::values));
  }
};

namespace quillory::dispatch {

// ---- writers ----

// How a key of an answer record is written when it has no value (common::Written):
//   kNullWhenAbsent      always written; an absent optional is null
//   kOmittedWhenAbsent   an absent optional leaves the key out
//   kOmittedWhenEmpty    an empty list leaves the key out
//   kOmittedWhenFalse    a false flag leaves the key out
inline constexpr common::Written kNullWhenAbsent = common::Written::always;
inline constexpr common::Written kOmittedWhenAbsent = common::Written::omitted_when_absent;
inline constexpr common::Written kOmittedWhenEmpty = common::Written::omitted_when_empty;
inline constexpr common::Written kOmittedWhenFalse = common::Written::omitted_when_false;

// The one compact text of every command answer: no white space, members in the value's own
// order, integers exact (all of 0 .. 2^64-1), floating values in the shortest decimal form that
// reads back to the same value, values that are not finite as null, strings with the escapes
// of common/json.h. A string that is not UTF-8 fails with the encoder's message ("invalid
// UTF-8 byte at index 3: 0xFF"); nothing of the value is answered then, so a list with one bad
// element answers that message instead of the list.
common::Result<std::string> answer_json_text(const nlohmann::ordered_json& value);
common::Result<std::string> answer_json_text(const nlohmann::json& value);

template <class T>
nlohmann::ordered_json write_json(const T& value);

// Strings, flags, numbers, JSON values, lists, maps, enumerations (as their text) and records
// (keys in field order; each key written, null or left out by its row's common::Written, the
// rows left to the record by the record's absent form); other types through their to_json.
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
                using Member = std::remove_cvref_t<decltype(member)>;
                switch (fields.written) {
                  case common::Written::by_record:
                    if constexpr (command_json_detail::IsOptional<Member>::value) {
                      if (!member && !common::RecordFields<T>::absent_as_null) return;
                    }
                    break;
                  case common::Written::always:
                    break;
                  case common::Written::omitted_when_absent:
                    if constexpr (command_json_detail::IsOptional<Member>::value) {
                      if (!member) return;
                    }
                    break;
                  case common::Written::omitted_when_empty:
                    if constexpr (requires { member.empty(); }) {
                      if (member.empty()) return;
                    }
                    break;
                  case common::Written::omitted_when_false:
                    if constexpr (std::is_same_v<Member, bool>) {
                      if (!member) return;
                    }
                    break;
                }
                out[std::string(fields.key)] = write_json(member);
              }(),
              ...);
        },
        common::RecordFields<T>::fields);
    return out;
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return nlohmann::ordered_json(value);
  } else {
    return nlohmann::ordered_json(value);
  }
}

// The answer text of a value written by write_json: a record, a list of records ("[...]"), an
// optional record (null when absent), or a plain value.
template <class T>
common::Result<std::string> write_answer(const T& value) {
  if constexpr (std::is_same_v<T, nlohmann::json> || std::is_same_v<T, nlohmann::ordered_json>) {
    return answer_json_text(value);
  } else {
    return answer_json_text(write_json(value));
  }
}

}  // namespace quillory::dispatch
