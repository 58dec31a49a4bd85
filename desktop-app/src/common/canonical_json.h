#pragma once
// The canonical bytes of a JSON value, over which digests and keyed codes are computed: no
// white space, every number written as the double it converts to in the shortest ECMAScript
// form, strings with one escaping, and object members in ascending byte order of their
// written keys (quotation marks and escapes included). The same value always gives the same
// bytes. Integers above 2^53 lose precision unless written exactly (CanonicalIntegers::exact).

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace quillory::common {

// How integer values are written: as the double they convert to (the form other writers of the
// same bytes compute), or exactly in decimal, for records whose integers reach 2^64 - 1.
enum class CanonicalIntegers { as_double, exact };

// Fails only for a number that is not finite ("NaN and +/-Infinity are not permitted in JSON").
[[nodiscard]] Result<std::string> canonical_json_bytes(const nlohmann::json& value,
                                                       CanonicalIntegers integers = CanonicalIntegers::as_double);

// The shortest ECMAScript text of a finite double ("1", "1e+21", "1.5e-7", "0.000001").
[[nodiscard]] std::string canonical_json_number(double value);

}  // namespace quillory::common
