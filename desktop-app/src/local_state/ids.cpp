#include "local_state/ids.h"

#include "common/uuid.h"

namespace quillory::local_state {

namespace {

std::string without_hyphens(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '-') out.push_back(c);
  }
  return out;
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string new_chat_id() { return "chat_" + common::new_uuid_v4(); }
std::string new_message_id() { return "msg_" + common::new_uuid_v4(); }
std::string new_director_operation_id() { return common::new_uuid_v4(); }
std::string new_local_client_id() { return "local_client_" + common::new_uuid_v4(); }
std::string cancel_message_id(std::string_view operation_id) {
  return "msg_cancel_" + without_hyphens(operation_id);
}
std::string failure_message_id(std::string_view operation_id) {
  return "msg_failure_" + without_hyphens(operation_id);
}

bool is_director_operation_id(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? text[i] != '-' : !is_lower_hex(text[i])) return false;
  }
  return text[14] == '4';
}

}  // namespace quillory::local_state
