#pragma once
// How far the local model has read the running turn's prompt: one slot for the whole process,
// holding the chat id of the last report with its processed count (never above the total) and
// total. Not stored on disk. A holder that failed while holding the slot leaves it unusable:
// later reports are dropped and reads answer nothing.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::local_models {

struct PromptProgress {
  std::uint64_t processed = 0;
  std::uint64_t total = 0;
  friend bool operator==(const PromptProgress&, const PromptProgress&) = default;
};

class PromptProgressSlot {
 public:
  // Does nothing when `total` is 0; otherwise replaces the slot with this report.
  void record(std::string_view chat_id, std::uint64_t processed, std::uint64_t total);
  // The kept report when it is for exactly `chat_id`.
  std::optional<PromptProgress> read(std::string_view chat_id);
  void clear();

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<std::string> chat_id_;
  PromptProgress progress_;
};

// The process-wide slot.
PromptProgressSlot& prompt_progress_slot();
void record_prompt_progress(std::string_view chat_id, std::uint64_t processed, std::uint64_t total);
std::optional<PromptProgress> read_prompt_progress(std::string_view chat_id);
// Called whenever the local model runtime is taken into use and whenever such a use ends.
void clear_prompt_progress();

}  // namespace quillory::local_models
