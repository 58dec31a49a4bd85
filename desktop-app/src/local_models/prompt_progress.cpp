#include "local_models/prompt_progress.h"

#include <algorithm>

namespace quillory::local_models {

void PromptProgressSlot::record(std::string_view chat_id, std::uint64_t processed, std::uint64_t total) {
  if (total == 0) return;
  std::lock_guard guard(mutex_);
  if (poisoned_) return;
  try {
    chat_id_.emplace(chat_id);
  } catch (...) {
    // The copy failed half way through the replacement: what the slot holds can no longer be
    // trusted to belong together.
    poisoned_ = true;
    chat_id_.reset();
    return;
  }
  progress_ = PromptProgress{std::min(processed, total), total};
}

std::optional<PromptProgress> PromptProgressSlot::read(std::string_view chat_id) {
  std::lock_guard guard(mutex_);
  if (poisoned_ || !chat_id_ || *chat_id_ != chat_id) return std::nullopt;
  return progress_;
}

void PromptProgressSlot::clear() {
  std::lock_guard guard(mutex_);
  chat_id_.reset();
}

PromptProgressSlot& prompt_progress_slot() {
  static PromptProgressSlot slot;
  return slot;
}

void record_prompt_progress(std::string_view chat_id, std::uint64_t processed, std::uint64_t total) {
  prompt_progress_slot().record(chat_id, processed, total);
}

std::optional<PromptProgress> read_prompt_progress(std::string_view chat_id) {
  return prompt_progress_slot().read(chat_id);
}

void clear_prompt_progress() { prompt_progress_slot().clear(); }

}  // namespace quillory::local_models
