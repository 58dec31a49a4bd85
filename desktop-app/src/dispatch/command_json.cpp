#include "dispatch/command_json.h"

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
