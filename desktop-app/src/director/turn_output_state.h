#pragma once
// What the consumers of a running turn's coordinator output share: one state per chat turn,
// created by the turn body before the coordinator starts and handed to each consumer by
// exclusive reference, one event at a time, on the thread that reads the output. Only the turn
// control inside it is shared with other threads (the turn body and the stop command).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "director/turn_preparation.h"
#include "turn_records/chat_content.h"

namespace quillory::director {

// One assistant message of the streamed reply.
struct AssistantTextSegment {
  std::string text;
  std::optional<std::string> message_id;
  bool dirty = false;
};

// The turn key (the director operation id, the key of the turn in the process-wide
// registries) and the control shared with the turn body and the stop command. Every chat
// write for the turn holds `control->chat_write` and is skipped once `control->stop` is set,
// so a stop that took the lock and set the flag sees nothing written after it.
struct SharedTurnContext {
  std::string turn_key;
  SharedOperationControl control;
};

struct TurnOutputState {
  std::vector<AssistantTextSegment> text_segments;
  std::optional<std::string> first_app_tool;
  // Handed unchanged to product event tracking; without it no stall event is recorded.
  std::optional<std::filesystem::path> product_event_target;
  std::string own_ai_label;
  std::string project_folder;
  std::optional<std::chrono::steady_clock::time_point> last_text_write;
  // The state database file every chat write opens.
  std::filesystem::path state_database;
  std::string chat_id;
  SharedTurnContext turn;
  std::map<std::string, std::string> tool_messages;                         // call id -> message id
  std::map<std::string, turn_records::CoordinatorToolCall> live_tool_records;  // call id -> latest event
  std::map<std::string, turn_records::ToolPicture> pictures;                // call id -> picture
  std::map<std::string, std::string> ask_messages;                          // request id -> message id
  // Raised by one after every successful chat or database write made for the turn; the turn
  // body watches it to tell the interface the chat changed.
  std::uint64_t changes = 0;
  bool first_action_seen = false;
  bool first_text_seen = false;
};

}  // namespace quillory::director
