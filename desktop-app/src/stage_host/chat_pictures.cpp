#include "stage_host/chat_pictures.h"

#include <deque>
#include <mutex>
#include <string>

#include "platform/clock.h"

namespace quillory::stage_host {
namespace {

struct QueuedPicture {
  std::string chat_id;
  std::string tool;
  turn_records::ToolPicture picture;
  std::chrono::steady_clock::time_point queued_at;
};

std::mutex queue_mutex;
std::deque<QueuedPicture> queue;  // oldest first

// The tool part of "mcp__<server>__<tool>"; none for any other name.
std::optional<std::string_view> app_tool_part(std::string_view name) {
  constexpr std::string_view prefix = "mcp__";
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = name.substr(prefix.size());
  const std::size_t separator = rest.find("__");
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  const std::string_view tool = rest.substr(separator + 2);
  if (tool.empty()) return std::nullopt;
  return tool;
}

}  // namespace

void queue_chat_picture(std::string_view chat_id, std::string_view tool, turn_records::ToolPicture picture) {
  const auto now = platform::clock().now();
  std::lock_guard guard(queue_mutex);
  queue.push_back(QueuedPicture{std::string(chat_id), std::string(tool), std::move(picture), now});
}

std::optional<turn_records::ToolPicture> take_chat_picture(std::string_view chat_id, std::string_view tool_name) {
  const auto now = platform::clock().now();
  const auto app_tool = app_tool_part(tool_name);
  std::lock_guard guard(queue_mutex);
  std::erase_if(queue, [&](const QueuedPicture& queued) { return now - queued.queued_at >= kChatPictureLifetime; });
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (it->chat_id != chat_id) continue;
    if (it->tool != tool_name && !(app_tool && it->tool == *app_tool)) continue;
    turn_records::ToolPicture picture = std::move(it->picture);
    queue.erase(it);
    return picture;
  }
  return std::nullopt;
}

void reset_chat_pictures_for_tests() {
  std::lock_guard guard(queue_mutex);
  queue.clear();
}

}  // namespace quillory::stage_host
