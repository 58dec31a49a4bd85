#include "chat/chat_rows.h"

#include <iostream>
#include <utility>

#include "dispatch/command_json.h"
#include "path_policy/identity.h"

namespace quillory::chat {

namespace {

nlohmann::ordered_json text_or_null(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json chat_row_json(const local_state::ChatRow& chat) {
  nlohmann::ordered_json row = nlohmann::ordered_json::object();
  row["id"] = chat.id;
  row["title"] = chat.title;
  row["folderPath"] = chat.folder_path;
  row["folderFilesystemIdentity"] = path_policy::format_filesystem_identity(chat.folder_filesystem_identity);
  row["createdAt"] = chat.created_at;
  row["updatedAt"] = chat.updated_at;
  row["appServerThreadId"] = text_or_null(chat.app_server_thread_id);
  row["projectIdentity"] = text_or_null(chat.project_identity);
  row["modelKey"] = text_or_null(chat.model_key);
  row["reasoningEffort"] = text_or_null(chat.reasoning_effort);
  row["permissionMode"] = text_or_null(chat.permission_mode);
  return row;
}

common::Result<std::string> encode_chat_row(local_state::ChatRow chat) {
  return dispatch::answer_json_text(chat_row_json(chat));
}

common::Result<std::string> encode_chat_delete_report(ChatDeleteReport report) {
  return dispatch::answer_json_text(director::to_json(report));
}

nlohmann::ordered_json chats_deleted_payload(const std::vector<std::string>& chat_ids) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["chatIds"] = chat_ids;
  return payload;
}

void emit_chats_deleted(const framework::AppHandle& app, const std::vector<std::string>& chat_ids) {
  if (chat_ids.empty()) return;
  // One key: the sorted form the emit takes is the same object.
  const nlohmann::json payload = {{"chatIds", chat_ids}};
  if (auto sent = app.emit(kChatsDeletedEvent, payload); !sent) {
    std::cerr << ("chats_deleted_not_announced:" + sent.error().text() + "\n");
  }
}

}  // namespace quillory::chat
