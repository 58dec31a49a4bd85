#include "local_models/prompt_progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

// A holder that fails while it holds the slot: the next allocation of this program throws when
// armed. Copying the chat id into the slot is the one allocation made under its lock.
// The replacement pair below is matched; the compiler cannot see that across inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> g_fail_next_allocation{false};
}

void* operator new(std::size_t size) {
  if (g_fail_next_allocation.exchange(false)) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace quillory::local_models {
namespace {

TEST(PromptProgress, KeepsTheLatestReportOfOneChat) {
  PromptProgressSlot slot;
  EXPECT_EQ(slot.read("a"), std::nullopt);
  slot.record("a", 5, 10);
  EXPECT_EQ(slot.read("a"), (PromptProgress{5, 10}));
  slot.record("a", 12, 10);
  EXPECT_EQ(slot.read("a"), (PromptProgress{10, 10}));
  slot.record("a", 3, 0);  // no total: nothing changes
  EXPECT_EQ(slot.read("a"), (PromptProgress{10, 10}));
  slot.record("b", 1, 4);  // chat B hides chat A
  EXPECT_EQ(slot.read("a"), std::nullopt);
  EXPECT_EQ(slot.read("b"), (PromptProgress{1, 4}));
  slot.clear();
  EXPECT_EQ(slot.read("b"), std::nullopt);
}

TEST(PromptProgress, AFailedHolderLeavesItUnusable) {
  PromptProgressSlot slot;
  slot.record("a", 1, 2);
  const std::string long_id(64, 'c');  // beyond the short-string buffer: the copy allocates
  g_fail_next_allocation = true;
  slot.record(long_id, 1, 2);
  g_fail_next_allocation = false;
  EXPECT_EQ(slot.read("a"), std::nullopt);
  EXPECT_EQ(slot.read(long_id), std::nullopt);
  slot.record("a", 1, 2);
  EXPECT_EQ(slot.read("a"), std::nullopt);
}

TEST(PromptProgress, TheProcessSlot) {
  clear_prompt_progress();
  record_prompt_progress("chat", 2, 8);
  EXPECT_EQ(read_prompt_progress("chat"), (PromptProgress{2, 8}));
  clear_prompt_progress();
  EXPECT_EQ(read_prompt_progress("chat"), std::nullopt);
}

}  // namespace
}  // namespace quillory::local_models
