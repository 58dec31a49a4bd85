#include "dispatch/answer_records.h"

namespace quillory::dispatch {

std::string version_control_state_record(bool repository, bool lfs_rules) {
  // Two flags cannot fail to write.
  auto text = write_answer(VersionControlState{repository, lfs_rules});
  return text ? std::move(*text) : std::string();
}

ClockStatus ClockStatus::of(std::optional<std::int64_t> offset_s) {
  if (!offset_s) return ClockStatus{};
  // Compared without negating, so the lowest offset cannot overflow.
  const bool wrong = *offset_s > kWrongAfterSeconds || *offset_s < -kWrongAfterSeconds;
  return ClockStatus{offset_s, wrong};
}

void to_json(nlohmann::ordered_json& out, const TemplateProjectChat& chat) {
  out = chat.chat_row.is_object() ? chat.chat_row : nlohmann::ordered_json::object();
  if (chat.folder_fallback) out["folderFallback"] = *chat.folder_fallback;
}

}  // namespace quillory::dispatch
