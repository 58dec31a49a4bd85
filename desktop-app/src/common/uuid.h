#pragma once
// UUIDs: random version 4 ids, a strict check of the one form we write, and a lenient reader
// of the forms people paste.

#include <optional>
#include <string>
#include <string_view>

namespace quillory::common {

// A fresh random (version 4, RFC 4122 variant) UUID, lower-case and hyphenated:
// "0f8fad5b-d9cb-469f-a165-70867728950e". Ends the process if the system cannot give random
// bytes: an id that might repeat is worse than none.
std::string new_uuid_v4();
// The same form from the platform's per-thread random store: for names of temporary files,
// which are made often and only need to be unique and unguessed, never for kept ids or secrets.
std::string new_uuid_v4_for_name();

// True only for the form new_uuid_v4 writes: 36 bytes, lower-case hex, hyphens at 8/13/18/23,
// version nibble 4 and variant 8, 9, a or b.
bool is_canonical_uuid_v4(std::string_view text);

// True for a version-4 UUID written exactly in lower-case hyphenated form; unlike
// is_canonical_uuid_v4 the variant digit may be any hexadecimal digit.
bool is_lower_hyphenated_uuid_v4(std::string_view text);

// Any UUID (any version) in any letter case, with or without the four hyphens, optionally in
// braces, as canonical lower-case hyphenated text; nullopt for anything else.
std::optional<std::string> parse_uuid_loose(std::string_view text);

}  // namespace quillory::common
