#include "director/turn_request_context.h"

#include <algorithm>

#include "common/text.h"
#include "stage_host/project_path_locks.h"
#include "director/turn_preparation.h"
#include "local_state/chats.h"

namespace quillory::director {

std::optional<std::string> build_earlier_conversation(std::string_view current_message,
                                                      std::vector<local_state::MessageRow> messages) {
  std::vector<const local_state::MessageRow*> kept = select_conversation_messages(messages);
  if (!kept.empty() && kept.back()->role == "user" &&
      common::trim_unicode_white_space(kept.back()->content) == common::trim_unicode_white_space(current_message)) {
    kept.pop_back();
  }
  if (kept.empty()) return std::nullopt;
  if (std::none_of(kept.begin(), kept.end(), [](const auto* message) { return message->role == "assistant"; })) {
    return std::nullopt;
  }

  std::vector<std::string> taken;
  std::size_t total = 0;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    const std::string_view content = common::trim_unicode_white_space((*it)->content);
    std::string entry = (*it)->role == "user" ? "Creator: " : "Quillory: ";
    if (content.size() > kEarlierMessageMaxBytes) {
      entry += common::cut_at_char_boundary(content, kEarlierMessageMaxBytes);
      entry += "\u2026";
    } else {
      entry += content;
    }
    if (total + entry.size() + 2 > kEarlierConversationBudget) break;
    total += entry.size() + 2;
    taken.push_back(std::move(entry));
  }

  std::string text;
  const std::size_t left_out = kept.size() - taken.size();
  if (left_out > 0) text = "(" + std::to_string(left_out) + " earlier messages are left out.)\n\n";
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    if (it != taken.rbegin()) text += "\n\n";
    text += *it;
  }
  return text;
}

std::optional<nlohmann::json> read_operation_launch_context(std::string_view operation_id) {
  return read_operation_launch(operation_id);
}

std::vector<HeldElsewhereEntry> list_locks_held_elsewhere(std::string project_key, std::string_view own_chat_id) {
  std::vector<HeldElsewhereEntry> entries;
  auto& table = stage_host::project_path_lock_table();
  std::lock_guard guard(table.mutex);
  if (stage_host::prune_exited_holders(table)) stage_host::notify_waiters(table);
  for (const auto& [key, hold] : table.path_holds) {
    if (entries.size() >= kHeldElsewhereMax) break;
    if (key.first != project_key || hold.holder.chat_id == own_chat_id) continue;
    entries.push_back({hold.display_path, hold.holder.label, hold.holder.chat_id});
  }
  return entries;
}

std::vector<std::string> held_elsewhere_texts(local_state::LocalStateConnection& connection,
                                              const std::vector<HeldElsewhereEntry>& entries) {
  std::vector<std::string> texts;
  texts.reserve(entries.size());
  for (const auto& entry : entries) {
    std::optional<std::string> title;
    if (!entry.holder_chat.empty()) {
      auto chat = local_state::get_chat(connection, entry.holder_chat);
      if (chat && *chat && !common::trim_unicode_white_space((*chat)->title).empty()) title = (*chat)->title;
    }
    std::string text = entry.path + " (" + entry.holder;
    if (title) text += ", chat " + *title;
    text += ")";
    texts.push_back(std::move(text));
  }
  return texts;
}

std::vector<std::string> split_reply_parts(const std::vector<std::string>& segments, const std::string& final_text) {
  if (segments.size() < 2) return {final_text};
  std::vector<std::string> parts;
  for (const auto& segment : segments) {
    std::string stripped = strip_stage_action_lines(segment);
    if (!stripped.empty()) parts.push_back(std::move(stripped));
  }
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += "\n";
    joined += parts[i];
  }
  if (joined == final_text) return parts;
  return {final_text};
}

std::string strip_stage_action_lines(std::string_view text) {
  std::string kept;
  bool first = true;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    const std::size_t length = end == std::string_view::npos ? std::string_view::npos : end - start;
    const std::string_view piece = text.substr(start, length);
    if (!piece.starts_with(kStageActionPrefix)) {
      if (!first) kept += '\n';
      kept += piece;
      first = false;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::string(common::trim_unicode_white_space(kept));
}

}  // namespace quillory::director
