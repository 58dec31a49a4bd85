#pragma once
// The one reader of JSON records: a pull reader over the text and records described by a
// field list. A record is read straight into its structure, without building a document
// first, so a wire line is cheap to read twice (its header, then its record).
//
// Rules every record shares: keys are matched exactly; a key given twice is refused unless
// the key's value is a map (a name repeated inside a map keeps its last value); a required
// key that is missing is refused, naming it; a key the record does not declare is refused
// (naming it and the declared keys) or skipped, by the record's own policy; `null` is read
// per key (see FieldPresence); integers take JSON integers only; nesting beyond 128 levels is
// a syntax fault; invalid UTF-8 in a string is refused; after the value only white space
// (space, tab, line feed, carriage return) may follow.
//
// A failed read gives a ReadError: what stopped the reading, the key it concerns (for the
// three key faults) and a message that ends with " at line L column C".

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error_text.h"

namespace quillory::common {

// What stopped a reading. The first three name a key; the next four a value; the last four
// are the kind of reading error when nothing finer applies ("data": any other refusal of the
// content).
enum class ReadFault : std::uint8_t {
  missing_key,
  unknown_key,
  duplicate_key,
  invalid_type,
  invalid_value,
  invalid_length,
  unknown_variant,
  data,
  eof,
  syntax,
  io,
};

struct ReadError {
  ReadFault fault = ReadFault::syntax;
  std::string key;      // the key of a missing, unknown or repeated key fault
  std::string words;    // what the reader says of the fault ("missing field `x`")
  std::string message;  // the same words, then " at line L column C"
  std::size_t line = 0;
  std::size_t column = 0;

  [[nodiscard]] ErrorText text() const { return ErrorText(message); }
};

template <class T>
using ReadResult = std::expected<T, ReadError>;

// The one-word kind of a fault: "data", "eof", "syntax" or "io" for those four; the key and
// value faults count as "data".
std::string_view read_fault_category(ReadFault fault);

// ---- the pull reader ----

class JsonPull {
 public:
  static constexpr std::size_t kMaxDepth = 128;

  enum class Token : std::uint8_t { null, boolean, number, string, array, object, end, other };

  explicit JsonPull(std::string_view text) : text_(text) {}

  // The kind of the next value, after white space (end: the text is used up).
  Token peek();

  // Each reader below consumes one value of its type; a value of another type records an
  // invalid_type error ("invalid type: <found>, expected <expected>") and fails.
  bool read_string(std::string& out, std::string_view expected = "a string");
  // The string's text, valid until the next call on this reader.
  bool read_string_view(std::string_view& out, std::string_view expected = "a string");
  bool read_bool(bool& out, std::string_view expected = "a boolean");
  bool read_u64(std::uint64_t& out, std::string_view expected = "u64");
  bool read_u32(std::uint32_t& out, std::string_view expected = "u32");
  bool read_i64(std::int64_t& out, std::string_view expected = "i64");
  bool read_double(double& out, std::string_view expected = "f64");
  bool read_null();  // true when the next value is null (consumed); never fails by itself
  // Any JSON value, built as a document (a repeated key is refused here too).
  bool read_any(nlohmann::json& out);
  // Consumes any value without keeping it (strings are still checked).
  bool skip_value();

  // Objects: begin_object(), then next_key() until it returns false (at '}' or on an error:
  // check failed()); the value of each key must be consumed before the next next_key().
  bool begin_object(std::string_view expected);
  bool next_key(std::string_view& key);
  // Arrays: begin_array(), then next_element() until false; consume each element.
  bool begin_array(std::string_view expected);
  bool next_element();

  // Succeeds when only white space remains.
  bool finish();

  // Records `fault` unless an error is held already (the first error wins); always false.
  bool fail(ReadFault fault, std::string message, std::string key = {});
  bool fail_type(std::string_view expected);  // invalid_type for the value at hand
  [[nodiscard]] bool failed() const { return error_.has_value(); }
  [[nodiscard]] const ReadError& error() const { return *error_; }
  ReadError take_error() { return std::move(*error_); }

  // A short description of the next value for messages ("integer `5`", "string \"x\"",
  // "sequence"); consumes a scalar, leaves a container in place.
  std::string describe_next();

 private:
  struct Number {
    enum class Kind : std::uint8_t { unsigned_int, negative_int, floating } kind;
    std::uint64_t magnitude = 0;  // unsigned_int / negative_int
    double value = 0;             // floating
  };
  // Compact lines have no white space between tokens: the first byte usually decides.
  void skip_space() {
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= ' ' &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool scan_string(std::string_view& out);
  bool scan_number(Number& out);
  bool expect_literal(std::string_view word);
  bool enter();  // depth check
  static std::string number_text(const Number& number);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  bool first_in_container_ = false;
  std::string scratch_;
  std::optional<ReadError> error_;
};

// ---- field lists ----

// How a key reads when it is absent or `null`.
enum class FieldPresence : std::uint8_t {
  required,           // absent: missing_key; null only where the value type takes it
  optional,           // member std::optional: absent or null = none
  optional_not_null,  // member std::optional: absent = none; null refused
  defaulted,          // absent keeps the member's default; null refused
  defaulted_or_null,  // absent or null keeps the member's default
  defaulted_typed,    // absent keeps the member's default; null read by the value type, as
                      // for required (refused in that type's words unless it takes null)
};

// What a record does with a key it does not declare.
enum class UnknownKeys : std::uint8_t { refuse, skip };

// How a writer shows a key whose value is absent, empty or false (readers do not look at it).
enum class Written : std::uint8_t {
  by_record,            // an absent optional is null or left out, as the whole record says
  always,               // the key is always written; an absent optional is null
  omitted_when_absent,  // an absent optional leaves the key out
  omitted_when_empty,   // an empty list leaves the key out
  omitted_when_false,   // a false flag leaves the key out
};

template <class Record, class Member>
struct RecordField {
  std::string_view key;
  Member Record::*member;
  FieldPresence presence;
  Written written = Written::by_record;
};

template <class Record, class Member>
constexpr RecordField<Record, Member> field(std::string_view key, Member Record::*member,
                                           FieldPresence presence = FieldPresence::required) {
  return {key, member, presence};
}

namespace record_reader_detail {
template <class T>
struct IsOptionalMember : std::false_type {};
template <class T>
struct IsOptionalMember<std::optional<T>> : std::true_type {};
}  // namespace record_reader_detail

// A key of a record that is mostly written (an answer): how it is written; read back, an
// optional member is absent when missing or null and any other member keeps its default
// when missing.
template <class Record, class Member>
constexpr RecordField<Record, Member> field(std::string_view key, Member Record::*member, Written written) {
  return {key, member,
          record_reader_detail::IsOptionalMember<Member>::value ? FieldPresence::optional
                                                                : FieldPresence::defaulted_typed,
          written};
}

// The same for a key declared by a base of the record (keys shared by a family of records).
template <class Record, class Member, class Owner>
  requires std::is_base_of_v<Owner, Record>
constexpr RecordField<Record, Member> field_of(std::string_view key, Member Owner::*member,
                                              FieldPresence presence = FieldPresence::required) {
  return {key, static_cast<Member Record::*>(member), presence};
}

// Specialise for a record:
//   template <> struct RecordFields<R> {
//     static constexpr std::string_view name = "R";
//     static constexpr UnknownKeys unknown_keys = UnknownKeys::refuse;  // optional
//     static constexpr auto fields = std::make_tuple(field("key", &R::member), ...);
//   };
template <class R>
struct RecordFields;

// Specialise as std::true_type for a record that is also read from an array of its values in
// key order: a shorter array leaves the later keys at their defaults (a required one fails), a
// longer one fails ("invalid length 7, expected struct R with 6 elements").
template <class R>
struct ReadsSequenceForm : std::false_type {};

template <class R>
concept FieldListRecord = requires {
  RecordFields<R>::name;
  RecordFields<R>::fields;
};

// Enumerations read from their names, written as a JSON string or as an object whose only
// key is the name and whose value is null. Specialise:
//   template <> struct EnumWords<E> { static constexpr std::string_view type_name = "E";
//     static constexpr std::array<std::string_view, N> words{...}; };   // value i is words[i]
template <class E>
struct EnumWords;

template <class E>
concept WordEnum = std::is_enum_v<E> && requires {
  EnumWords<E>::type_name;
  EnumWords<E>::words;
};

// "unknown field `k`, expected one of `a`, `b`" (serde's wording, also for one or two keys).
std::string unknown_key_message(std::string_view key, std::span<const std::string_view> declared);
std::string unknown_variant_message(std::string_view word, std::span<const std::string_view> allowed);

// ---- value readers ----

template <class T>
struct ValueReader;

template <>
struct ValueReader<std::string> {
  static bool read(JsonPull& in, std::string& out) { return in.read_string(out); }
};
template <>
struct ValueReader<bool> {
  static bool read(JsonPull& in, bool& out) { return in.read_bool(out); }
};
template <>
struct ValueReader<std::uint64_t> {
  static bool read(JsonPull& in, std::uint64_t& out) { return in.read_u64(out); }
};
template <>
struct ValueReader<std::uint32_t> {
  static bool read(JsonPull& in, std::uint32_t& out) { return in.read_u32(out); }
};
template <>
struct ValueReader<std::int64_t> {
  static bool read(JsonPull& in, std::int64_t& out) { return in.read_i64(out); }
};
template <>
struct ValueReader<double> {
  static bool read(JsonPull& in, double& out) { return in.read_double(out); }
};
// Any value, null included.
template <>
struct ValueReader<nlohmann::json> {
  static bool read(JsonPull& in, nlohmann::json& out) { return in.read_any(out); }
};

// An optional read where it stands alone (a list element): null = none.
template <class T>
struct ValueReader<std::optional<T>> {
  static bool read(JsonPull& in, std::optional<T>& out) {
    if (in.read_null()) {
      out.reset();
      return true;
    }
    T value{};
    if (!ValueReader<T>::read(in, value)) return false;
    out = std::move(value);
    return true;
  }
};

template <class T>
struct ValueReader<std::vector<T>> {
  static bool read(JsonPull& in, std::vector<T>& out) {
    if (!in.begin_array("a sequence")) return false;
    out.clear();
    while (in.next_element()) {
      T element{};
      if (!ValueReader<T>::read(in, element)) return false;
      out.push_back(std::move(element));
    }
    return !in.failed();
  }
};

// A map keyed by text; a name given twice keeps its last value.
template <class T>
struct ValueReader<std::map<std::string, T>> {
  static bool read(JsonPull& in, std::map<std::string, T>& out) {
    if (!in.begin_object("a map")) return false;
    out.clear();
    std::string_view key;
    while (in.next_key(key)) {
      std::string name(key);
      T value{};
      if (!ValueReader<T>::read(in, value)) return false;
      out.insert_or_assign(std::move(name), std::move(value));
    }
    return !in.failed();
  }
};

template <WordEnum E>
struct ValueReader<E> {
  static bool read(JsonPull& in, E& out) {
    std::string word;
    if (in.peek() == JsonPull::Token::object) {
      // {"name": null}
      if (!in.begin_object(std::string("enum ").append(EnumWords<E>::type_name))) return false;
      std::string_view key;
      if (!in.next_key(key)) {
        if (!in.failed()) in.fail(ReadFault::invalid_value, "invalid value: map with no entry, expected enum");
        return false;
      }
      word = key;
      if (!in.read_null()) return in.fail_type("unit variant");
      std::string_view extra;
      if (in.next_key(extra)) return in.fail(ReadFault::invalid_length, "invalid length: map with more than one entry, expected enum");
      if (in.failed()) return false;
    } else if (!in.read_string(word, "variant identifier")) {
      return false;
    }
    const auto& words = EnumWords<E>::words;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == word) {
        out = static_cast<E>(i);
        return true;
      }
    }
    return in.fail(ReadFault::unknown_variant, unknown_variant_message(word, words));
  }
};

template <WordEnum E>
constexpr std::string_view enum_word(E value) {
  return EnumWords<E>::words[static_cast<std::size_t>(value)];
}

namespace record_reader_detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class R>
constexpr UnknownKeys unknown_keys_of() {
  if constexpr (requires { RecordFields<R>::unknown_keys; }) {
    return RecordFields<R>::unknown_keys;
  } else {
    return UnknownKeys::refuse;
  }
}

template <class R>
constexpr bool sequence_form_of() {
  return ReadsSequenceForm<R>::value;
}

template <class R>
constexpr auto declared_keys() {
  return std::apply(
      [](const auto&... fields) { return std::array<std::string_view, sizeof...(fields)>{fields.key...}; },
      RecordFields<R>::fields);
}

template <class R, class Member>
bool read_member(JsonPull& in, R& out, const RecordField<R, Member>& spec) {
  Member& member = out.*(spec.member);
  switch (spec.presence) {
    case FieldPresence::optional:
    case FieldPresence::defaulted_or_null:
      if (in.read_null()) {
        member = Member{};
        return true;
      }
      break;
    case FieldPresence::optional_not_null:
    case FieldPresence::defaulted:
      if (in.peek() == JsonPull::Token::null) return in.fail_type(std::string_view("a value"));
      break;
    case FieldPresence::required:
    case FieldPresence::defaulted_typed:
      break;
  }
  if constexpr (IsOptional<Member>::value) {
    typename Member::value_type value{};
    if (!ValueReader<typename Member::value_type>::read(in, value)) return false;
    member = std::move(value);
    return true;
  } else {
    return ValueReader<Member>::read(in, member);
  }
}
}  // namespace record_reader_detail

template <FieldListRecord R>
struct ValueReader<R> {
  // "invalid length 7, expected struct R with 6 elements"
  static bool fail_length(JsonPull& in, std::size_t length) {
    const std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(RecordFields<R>::fields)>>;
    return in.fail(ReadFault::invalid_length, "invalid length " + std::to_string(length) + ", expected struct " +
                                                  std::string(RecordFields<R>::name) + " with " +
                                                  std::to_string(count) + " elements");
  }

  // The array form: values in key order; a list that ends early leaves the keys after it at
  // their defaults, unless one of them is required.
  static bool read_sequence(JsonPull& in, R& out) {
    using namespace record_reader_detail;
    static constexpr std::size_t count = declared_keys<R>().size();
    if (!in.begin_array(std::string("struct ").append(RecordFields<R>::name))) return false;
    std::size_t length = 0;
    bool ended = false;
    bool ok = true;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((ok = ok && [&] {
          const auto& spec = std::get<I>(RecordFields<R>::fields);
          if (!ended) {
            if (in.next_element()) {
              ++length;
              return read_member(in, out, spec);
            }
            if (in.failed()) return false;
            ended = true;
          }
          if (spec.presence == FieldPresence::required) return fail_length(in, length);
          return true;
        }()),
       ...);
    }(std::make_index_sequence<count>());
    if (!ok) return false;
    if (ended) return true;
    // Too long: count the rest to name the length.
    while (in.next_element()) {
      ++length;
      if (!in.skip_value()) return false;
    }
    if (in.failed()) return false;
    return length == count || fail_length(in, length);
  }

  static bool read(JsonPull& in, R& out) {
    using namespace record_reader_detail;
    static constexpr auto keys = declared_keys<R>();
    static_assert(keys.size() <= 64, "a record declares at most 64 keys");
    if constexpr (sequence_form_of<R>()) {
      if (in.peek() == JsonPull::Token::array) return read_sequence(in, out);
    }
    if (!in.begin_object(std::string("struct ").append(RecordFields<R>::name))) return false;
    std::bitset<64> seen;
    std::string_view key;
    while (in.next_key(key)) {
      std::size_t index = keys.size();
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].size() == key.size() && keys[i] == key) {
          index = i;
          break;
        }
      }
      if (index == keys.size()) {
        if constexpr (unknown_keys_of<R>() == UnknownKeys::skip) {
          if (!in.skip_value()) return false;
          continue;
        } else {
          std::string name(key);
          return in.fail(ReadFault::unknown_key, unknown_key_message(name, keys), name);
        }
      }
      if (seen.test(index)) {
        std::string name(key);
        return in.fail(ReadFault::duplicate_key, "duplicate field `" + name + "`", name);
      }
      seen.set(index);
      bool read_ok = true;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((index == I ? (read_ok = read_member(in, out, std::get<I>(RecordFields<R>::fields)), true) : false) || ...);
      }(std::make_index_sequence<keys.size()>());
      if (!read_ok) return false;
    }
    if (in.failed()) return false;
    bool missing_ok = true;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((std::get<I>(RecordFields<R>::fields).presence == FieldPresence::required && !seen.test(I)
            ? (missing_ok = in.fail(ReadFault::missing_key,
                                    "missing field `" + std::string(keys[I]) + "`", std::string(keys[I])),
               true)
            : false) ||
       ...);
    }(std::make_index_sequence<keys.size()>());
    return missing_ok;
  }
};

// Reads one complete text as a T: the value, then nothing but white space.
template <class T>
ReadResult<T> read_record_text(std::string_view text) {
  JsonPull in(text);
  T out{};
  if (!ValueReader<T>::read(in, out) || !in.finish()) return std::unexpected(in.take_error());
  return out;
}

// Reads a value already held as a document (arguments of a call) by writing it out and
// reading the text: the same rules, the same messages.
template <class T>
ReadResult<T> read_record_value(const nlohmann::json& value) {
  return read_record_text<T>(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace quillory::common
