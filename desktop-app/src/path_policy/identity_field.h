#pragma once
// A file identity as a key of a record read by the common record reader: a JSON string in the
// identity's text form. A value of another type is a type fault; a string that does not parse
// is an invalid value.

#include <string>

#include "common/record_reader.h"
#include "path_policy/identity.h"

namespace quillory::common {

template <>
struct ValueReader<path_policy::FilesystemIdentity> {
  static bool read(JsonPull& in, path_policy::FilesystemIdentity& out) {
    std::string_view text;
    if (!in.read_string_view(text, "a file identity text")) return false;
    auto parsed = path_policy::parse_filesystem_identity(text);
    if (!parsed) return in.fail(ReadFault::invalid_value, "invalid value: " + parsed.error().text() + ", expected a file identity text");
    out = std::move(*parsed);
    return true;
  }
};

}  // namespace quillory::common
