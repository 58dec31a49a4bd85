#include "play_packs/script_summary.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillory::play_packs {
namespace {

TEST(ScriptSummary, TheLeadingCommentBlockWithoutItsMarks) {
  const std::string forty_one_lines = std::string(40, '\n') + "# too late\n";
  const std::string long_comment = "# " + std::string(200, 'x') + "\n";
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"## Moves the player.\n## Reads input.\nextends Node\n", "Moves the player. Reads input."},
      {"extends CharacterBody2D\nclass_name Player\n\n# Jumps.\n", "Jumps."},
      {"@tool\n/// Builds the level.\r\n// Twice.\n", "Builds the level. Twice."},
      {"using Godot;\n// Saves games.\n", "Saves games."},
      {"# One.\n\n# Not this.\n", "One."},          // a blank line after a comment ends it
      {"#\n#   \n# Kept.\n", "Kept."},                // empty comments are skipped
      {"func _ready():\n# After code.\n", std::nullopt},
      {"", std::nullopt},
      {"extends Node\n", std::nullopt},
      {forty_one_lines, std::nullopt},
      {long_comment, std::string(160, 'x')},
      {"# \xce\xb1\xce\xb2\n", "\xce\xb1\xce\xb2"},
  };
  for (const auto& [text, summary] : cases) EXPECT_EQ(script_summary_line(text), summary) << text;
}

}  // namespace
}  // namespace quillory::play_packs
