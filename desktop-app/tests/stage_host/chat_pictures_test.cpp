#include "stage_host/chat_pictures.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace quillory::stage_host {
namespace {

using namespace std::chrono_literals;
using turn_records::ToolPicture;

ToolPicture picture(std::uint32_t width) { return ToolPicture{std::string(64, 'c'), width, 10}; }

std::optional<std::uint32_t> width_taken(std::string_view chat, std::string_view tool) {
  const auto taken = take_chat_picture(chat, tool);
  return taken ? std::optional<std::uint32_t>(taken->width) : std::nullopt;
}

TEST(ChatPictures, AStepTakesThePictureOfItsOwnToolOnce) {
  reset_chat_pictures_for_tests();
  struct Case {
    std::string queued_tool;
    std::string step_tool;
    bool taken;
  };
  const Case cases[] = {
      {"screenshot", "screenshot", true},
      {"screenshot", "mcp__quillory_stage__screenshot", true},
      {"screenshot", "mcp__any__screenshot", true},
      {"screenshot", "mcp____screenshot", false},
      {"screenshot", "mcp__stage__", false},
      {"screenshot", "stage__screenshot", false},
      {"screenshot", "screenshot_game", false},
      {"mcp__quillory_stage__screenshot", "mcp__quillory_stage__screenshot", true},
  };
  for (const auto& c : cases) {
    queue_chat_picture("chat-1", c.queued_tool, picture(1));
    EXPECT_EQ(width_taken("chat-1", c.step_tool).has_value(), c.taken) << c.step_tool;
    EXPECT_FALSE(width_taken("chat-1", c.step_tool)) << "taken once: " << c.step_tool;
    reset_chat_pictures_for_tests();
  }
}

TEST(ChatPictures, OldestOfTheChatFirstAndTwoMinutesAtMost) {
  reset_chat_pictures_for_tests();
  platform::FakeClock clock;
  platform::ScopedClockOverride clock_override(clock);
  queue_chat_picture("chat-1", "screenshot", picture(1));
  clock.advance(1s);
  queue_chat_picture("chat-2", "screenshot", picture(2));
  queue_chat_picture("chat-1", "screenshot", picture(3));
  queue_chat_picture("chat-1", "screenshot", picture(4));

  EXPECT_EQ(width_taken("chat-1", "screenshot"), 1u);
  EXPECT_EQ(width_taken("chat-2", "screenshot"), 2u);
  // The second picture is now 119.999 s old and stays; the others were queued at the same time.
  clock.advance(119'999ms);
  EXPECT_EQ(width_taken("chat-1", "screenshot"), 3u);
  clock.advance(1ms);
  EXPECT_FALSE(width_taken("chat-1", "screenshot"));
}

}  // namespace
}  // namespace quillory::stage_host
