#include "common/record_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillory::common {

struct Sample {
  std::string name;
  std::uint64_t count = 0;
  std::optional<std::string> note;        // absent or null = none
  std::optional<std::int64_t> offset;     // absent = none, null refused
  std::vector<std::uint32_t> ids;         // absent = empty, null refused
  bool flag = false;                      // absent or null = false
  std::map<std::string, std::uint32_t> counts;
  nlohmann::json any;
};

template <>
struct RecordFields<Sample> {
  static constexpr std::string_view name = "Sample";
  static constexpr auto fields = std::make_tuple(
      field("name", &Sample::name), field("count", &Sample::count), field("note", &Sample::note, FieldPresence::optional),
      field("offset", &Sample::offset, FieldPresence::optional_not_null),
      field("ids", &Sample::ids, FieldPresence::defaulted), field("flag", &Sample::flag, FieldPresence::defaulted_or_null),
      field("counts", &Sample::counts, FieldPresence::defaulted), field("any", &Sample::any, FieldPresence::defaulted));
};

struct Lenient {
  std::optional<std::string> t;
};

template <>
struct RecordFields<Lenient> {
  static constexpr std::string_view name = "Lenient";
  static constexpr UnknownKeys unknown_keys = UnknownKeys::skip;
  static constexpr auto fields = std::make_tuple(field("t", &Lenient::t, FieldPresence::optional));
};

// A key whose absence keeps the default while null is judged by the value's own type.
struct Typed {
  std::vector<std::string> tags;
  nlohmann::json any = 1;
};

template <>
struct RecordFields<Typed> {
  static constexpr std::string_view name = "Typed";
  static constexpr auto fields = std::make_tuple(field("tags", &Typed::tags, FieldPresence::defaulted_typed),
                                                 field("any", &Typed::any, FieldPresence::defaulted_typed));
};

enum class Colour : std::uint8_t { red, green };
template <>
struct EnumWords<Colour> {
  static constexpr std::string_view type_name = "Colour";
  static constexpr std::array<std::string_view, 2> words{"red", "green"};
};

namespace {

TEST(RecordReader, ReadsFieldsByTheirPolicies) {
  auto sample = read_record_text<Sample>(
      R"( {"count":7,"name":"a\u00e9\ud83d\ude00","note":null,"flag":null,"counts":{"x":1,"y":2,"x":3},"any":[1,{"k":null}]} )"
      "\r\n\t");
  ASSERT_TRUE(sample) << sample.error().message;
  EXPECT_EQ(sample->name, "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(sample->count, 7u);
  EXPECT_FALSE(sample->note);
  EXPECT_FALSE(sample->offset);
  EXPECT_TRUE(sample->ids.empty());
  EXPECT_FALSE(sample->flag);
  EXPECT_EQ(sample->counts, (std::map<std::string, std::uint32_t>{{"x", 3}, {"y", 2}}));
  EXPECT_EQ(sample->any, nlohmann::json::parse(R"([1,{"k":null}])"));
}

TEST(RecordReader, FaultsAndMessages) {
  struct Case {
    std::string text;
    ReadFault fault;
    std::string key;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"({"name":"a"})", ReadFault::missing_key, "count", "missing field `count` at line 1 column 12"},
      {R"({"name":"a","count":1,"zz":1})", ReadFault::unknown_key, "zz", ""},
      {R"({"name":"a","name":"b","count":1})", ReadFault::duplicate_key, "name", "duplicate field `name` at line 1 column 20"},
      {R"({"name":5,"count":1})", ReadFault::invalid_type, "", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {R"({"name":null,"count":1})", ReadFault::invalid_type, "", ""},
      {R"({"name":"a","count":1.0})", ReadFault::invalid_type, "", "invalid type: floating point `1.0`, expected u64 at line 1 column 24"},
      {R"({"name":"a","count":1e2})", ReadFault::invalid_type, "", ""},
      {R"({"name":"a","count":"1"})", ReadFault::invalid_type, "", ""},
      {R"({"name":"a","count":-1})", ReadFault::invalid_value, "", "invalid value: integer `-1`, expected u64 at line 1 column 23"},
      {R"({"name":"a","count":1,"offset":null})", ReadFault::invalid_type, "", ""},
      {R"({"name":"a","count":1,"ids":null})", ReadFault::invalid_type, "", ""},
      {R"({"name":"a","count":1,"ids":[4294967296]})", ReadFault::invalid_value, "", ""},
      {R"({"name":"a","count":1,"offset":9223372036854775808})", ReadFault::invalid_value, "", ""},
      {R"({"name":"a","count":1,"any":{"k":1,"k":2}})", ReadFault::duplicate_key, "k", ""},
      {"{\"name\":\"a\",\n\"count\":1} x", ReadFault::syntax, "", "trailing characters at line 2 column 12"},
      {R"({"name":"a","count":01})", ReadFault::syntax, "", ""},
      {R"({"name":"a",})", ReadFault::syntax, "", ""},
      {R"({"name":"a\x"})", ReadFault::syntax, "", ""},
      {R"({"name":"\ud800"})", ReadFault::syntax, "", ""},
      {"{\"name\":\"\xff\"}", ReadFault::syntax, "", ""},
      {"{\"name\":\"\xed\xa0\x80\"}", ReadFault::syntax, "", ""},  // an encoded surrogate
      {"{\"name\":\"\xc0\xaf\"}", ReadFault::syntax, "", ""},      // an overlong form
      {"{\"name\":\"a\tb\"}", ReadFault::syntax, "", ""},
      {R"({"name":"a)", ReadFault::eof, "", "EOF while parsing a string at line 1 column 10"},
      {R"({"name":"a","count":1)", ReadFault::eof, "", ""},
      {"", ReadFault::eof, "", "EOF while parsing a value at line 1 column 0"},
      {"[]", ReadFault::invalid_type, "", "invalid type: sequence, expected struct Sample at line 1 column 1"},
      {R"({"name":"a","count":tru})", ReadFault::syntax, "", ""},
  };
  for (const Case& c : cases) {
    auto read = read_record_text<Sample>(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().fault, c.fault) << c.text << " -> " << read.error().message;
    EXPECT_EQ(read.error().key, c.key) << c.text;
    if (!c.message.empty()) {
      EXPECT_EQ(read.error().message, c.message) << c.text;
    }
  }
  EXPECT_EQ(read_record_text<Sample>(R"({"name":"a"})").error().words, "missing field `count`");
  EXPECT_EQ(read_record_text<Sample>(R"({"zz":1})").error().message,
            "unknown field `zz`, expected one of `name`, `count`, `note`, `offset`, `ids`, `flag`, `counts`, `any` "
            "at line 1 column 7");
}

TEST(RecordReader, DefaultedTypedReadsNullByTheValueType) {
  auto absent = read_record_text<Typed>("{}");
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->tags.empty());
  EXPECT_EQ(absent->any, 1);
  EXPECT_EQ(read_record_text<Typed>(R"({"tags":null})").error().words, "invalid type: null, expected a sequence");
  auto null_any = read_record_text<Typed>(R"({"any":null})");
  ASSERT_TRUE(null_any);
  EXPECT_TRUE(null_any->any.is_null());
}

TEST(RecordReader, FoundStringsAreShownEscaped) {
  EXPECT_EQ(read_record_text<std::uint64_t>(R"("a\"b\\c\n\u0001é")").error().words,
            "invalid type: string \"a\\\"b\\\\c\\n\\u0001é\", expected u64");
}

TEST(RecordReader, NestingBeyond128IsASyntaxFault) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(read_record_text<nlohmann::json>(nested(128)));
  auto deep = read_record_text<nlohmann::json>(nested(129));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().fault, ReadFault::syntax);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded at line 1 column 129");
  // Skipped values count too, and a megabyte of brackets ends at the limit.
  auto skipped = read_record_text<Lenient>(R"({"x":)" + std::string(1 << 20, '['));
  ASSERT_FALSE(skipped);
  EXPECT_EQ(skipped.error().fault, ReadFault::syntax);
}

TEST(RecordReader, SkipsUnknownKeysWhereTheRecordSaysSo) {
  auto lenient = read_record_text<Lenient>(R"({"a":{"b":[1,2,{"c":"\u0041"}]},"t":"x","a":true})");
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->t, "x");
  EXPECT_EQ(read_record_text<Lenient>(R"({"t":"x","t":null})").error().fault, ReadFault::duplicate_key);
  EXPECT_EQ(read_record_text<Lenient>(R"({"a":[1,}]})").error().fault, ReadFault::syntax);
}

TEST(RecordReader, EnumerationsInBothForms) {
  EXPECT_EQ(read_record_text<Colour>(R"("green")"), Colour::green);
  EXPECT_EQ(read_record_text<Colour>(R"({"red":null})"), Colour::red);
  auto unknown = read_record_text<Colour>(R"("blue")");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().fault, ReadFault::unknown_variant);
  EXPECT_EQ(unknown.error().message, "unknown variant `blue`, expected `red` or `green` at line 1 column 6");
  EXPECT_EQ(read_record_text<Colour>("3").error().fault, ReadFault::invalid_type);
}

TEST(RecordReader, ReadsADocumentHeldAlready) {
  auto sample = read_record_value<Sample>(nlohmann::json{{"name", "a"}, {"count", 2}});
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->count, 2u);
  EXPECT_EQ(read_record_value<Sample>(nlohmann::json{{"name", "a"}}).error().key, "count");
  EXPECT_EQ(read_fault_category(ReadFault::unknown_key), "data");
  EXPECT_EQ(read_fault_category(ReadFault::eof), "eof");
}

}  // namespace
}  // namespace quillory::common
