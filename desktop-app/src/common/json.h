#pragma once
// JSON in three regimes: strict reading of records (no duplicate keys, exact member sets,
// checked integer ranges), byte-exact compact writing in insertion order, and sorted-key
// compact writing.
//
// Error codes: "json_invalid:<parser message>", "json_duplicate_key:<key>",
// "json_not_object", "json_key_missing:<key>", "json_key_unexpected:<key>",
// "json_invalid_utf8:<detail>".

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace quillory::common {

// Parses one JSON document (nothing but white space after it). A key repeated within one
// object is refused, as are numbers too large for a double.
Result<nlohmann::json> parse_json_strict(std::string_view text);
// The same, keeping each object's members in the order the text lists them.
Result<nlohmann::ordered_json> parse_json_strict_ordered(std::string_view text);

// Succeeds only for an object whose member names are exactly `keys` (in any order).
Result<void> require_exact_keys(const nlohmann::json& object,
                                std::initializer_list<std::string_view> keys);
Result<void> require_exact_keys(const nlohmann::ordered_json& object,
                                std::initializer_list<std::string_view> keys);

// The integer a JSON number holds when it is an integer in range. Fractional and exponent
// forms (1.0, 1e3), booleans, strings and out-of-range values give nullopt.
std::optional<std::uint32_t> json_u32(const nlohmann::json& value);
std::optional<std::uint64_t> json_u64(const nlohmann::json& value);
std::optional<std::int64_t> json_i64(const nlohmann::json& value);
std::optional<std::uint32_t> json_u32(const nlohmann::ordered_json& value);
std::optional<std::uint64_t> json_u64(const nlohmann::ordered_json& value);
std::optional<std::int64_t> json_i64(const nlohmann::ordered_json& value);

// Compact text (no spaces, no newline), members in insertion order. Escaping is pinned:
// '"', '\\', \b \f \n \r \t as short escapes, other bytes below 0x20 as \u00xx (lower-case
// hex), everything else (including '/', DEL and non-ASCII UTF-8) as is. Non-finite numbers
// are written as null. A string holding invalid UTF-8 has each bad byte replaced by U+FFFD;
// use try_write_json_compact where that must be an error instead.
std::string write_json_compact(const nlohmann::ordered_json& value);
Result<std::string> try_write_json_compact(const nlohmann::ordered_json& value);

// Appends `text` as a JSON string with the escaping pinned above, for writers that build
// their text directly. The bytes are written as they are: the caller holds UTF-8 already.
void append_json_string(std::string& out, std::string_view text);

// Compact text with the keys of every object in sorted (byte) order, same escaping.
std::string write_json_sorted_compact(const nlohmann::json& value);
Result<std::string> try_write_json_sorted_compact(const nlohmann::json& value);

}  // namespace quillory::common
