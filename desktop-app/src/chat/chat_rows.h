#pragma once
// The one JSON form in which a chat reaches the interface (the chat row), the report of a chat
// deletion, and the event that tells every window which chats were deleted.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "director/deletion_reports.h"
#include "framework/app.h"
#include "local_state/chats.h"

namespace quillory::chat {

// The answer of delete_chats: {"schemaVersion","deletedChatIds","historyCleanup"}.
using ChatDeleteReport = director::LocalChatDeleteReport;

inline constexpr std::string_view kChatsDeletedEvent = "desktop:chats_deleted";

// {"id","title","folderPath","folderFilesystemIdentity","createdAt","updatedAt",
// "appServerThreadId","projectIdentity","modelKey","reasoningEffort","permissionMode"}, in this
// order, each unset optional written as null.
[[nodiscard]] nlohmann::ordered_json chat_row_json(const local_state::ChatRow& chat);
// The chat row as a command's whole answer: the compact JSON text, or the encoder's message.
[[nodiscard]] common::Result<std::string> encode_chat_row(local_state::ChatRow chat);
// The deletion report as delete_chats answers it, with the same contract.
[[nodiscard]] common::Result<std::string> encode_chat_delete_report(ChatDeleteReport report);

// {"chatIds":[...]} in the order given.
[[nodiscard]] nlohmann::ordered_json chats_deleted_payload(const std::vector<std::string>& chat_ids);
// Tells every window of the deleted chats; nothing is sent for an empty list. A failed emit is
// written to standard error as "chats_deleted_not_announced:<error>"; the deletion stands.
void emit_chats_deleted(const framework::AppHandle& app, const std::vector<std::string>& chat_ids);

}  // namespace quillory::chat
