#pragma once
// The id forms of the state database's rows, one builder per kind.

#include <string>
#include <string_view>

namespace quillory::local_state {

// "chat_" + a new random version-4 UUID (41 characters).
[[nodiscard]] std::string new_chat_id();
// "msg_" + a new random version-4 UUID (40 characters).
[[nodiscard]] std::string new_message_id();
// A director operation id: the bare random version-4 UUID (36 characters).
[[nodiscard]] std::string new_director_operation_id();
// "local_client_" + a new random version-4 UUID (49 characters).
[[nodiscard]] std::string new_local_client_id();
// "msg_cancel_" + the operation id without its hyphens: the notice that ends a cancelled turn.
[[nodiscard]] std::string cancel_message_id(std::string_view operation_id);
// "msg_failure_" + the operation id without its hyphens: the notice that ends a failed turn.
[[nodiscard]] std::string failure_message_id(std::string_view operation_id);

// True for the canonical lower-case hyphenated text of a version-4 UUID (the variant digit is
// not examined); upper case, the bare 32-digit form, braces and URNs are refused.
[[nodiscard]] bool is_director_operation_id(std::string_view text);

}  // namespace quillory::local_state
