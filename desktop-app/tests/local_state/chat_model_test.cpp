// A chat's model key, reasoning effort and permission mode, and the Claude Code key forms.

#include "local_state/chat_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "local_state_fixture.h"

namespace quillory::local_state::testing {
namespace {

using Opt = std::optional<std::string>;

std::optional<std::string_view> view(const Opt& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

class ChatModelTest : public ConnectedLocalStateTest {
 protected:
  void SetUp() override {
    ConnectedLocalStateTest::SetUp();
    chat_ = make_chat(db());
  }

  ChatRow chat_;
};

TEST_F(ChatModelTest, KeysAndEffortsAreStoredByTheirRules) {
  struct Case {
    Opt key;
    Opt effort;
    Opt stored_key;
    Opt stored_effort;
  };
  const std::string long_name(196, 'm');  // "or:" + 196 = 199 bytes
  const Case cases[] = {
      {"auto", "turbo", std::nullopt, std::nullopt},
      {std::nullopt, "high", std::nullopt, std::nullopt},
      {"  ", std::nullopt, std::nullopt, std::nullopt},
      {"director-1", "high", std::nullopt, std::nullopt},
      {" director-3 ", "high", "director-3", std::nullopt},
      {"plan:auto", "whatever", "plan:auto", std::nullopt},
      {"chatgpt", " minimal ", "chatgpt", "minimal"},
      {"chatgpt", std::nullopt, "chatgpt", std::nullopt},
      {"claude-code", "max", "claude-code", "max"},
      {"claude-code:opus[1m]", "high", "claude-code:opus[1m]", "high"},
      {"plan:or:vendor/model-1.5", "low", "plan:or:vendor/model-1.5", "low"},
      {"or:" + long_name, "medium", "or:" + long_name, "medium"},
      {"openai:gpt-5:mini", "high", "openai:gpt-5:mini", "high"},
      {"deepseek:r1", std::nullopt, "deepseek:r1", std::nullopt},
      {"local:/models/x.GGUF", "low", "local:/models/x.GGUF", "low"},
  };
  for (const Case& c : cases) {
    auto updated = update_chat_model(db(), chat_.id, view(c.key), view(c.effort));
    ASSERT_TRUE(updated.has_value()) << c.key.value_or("<none>") << ": " << updated.error().text();
    EXPECT_EQ(updated->model_key, c.stored_key) << c.key.value_or("<none>");
    EXPECT_EQ(updated->reasoning_effort, c.stored_effort) << c.key.value_or("<none>");
  }
}

TEST_F(ChatModelTest, RefusesKeysAndEffortsOutsideTheirRules) {
  ASSERT_TRUE(update_chat_model(db(), chat_.id, "chatgpt", "high").has_value());
  for (const std::string& key : std::vector<std::string>{
           "director-0", "director-10", "claude-code:", "claude-codex", "claude-code:a b", "plan:openai:gpt",
           "plan:", "or:", "or:a:b", "openai:a/b", "mistral:large", "local:relative/x.gguf",
           "local:", "local://server/x.gguf", "or:" + std::string(198, 'm'), "gpt-5"}) {
    EXPECT_ERROR(update_chat_model(db(), chat_.id, key, std::nullopt), "chat_model_key_invalid");
  }
  // A bad key is reported before a bad effort.
  EXPECT_ERROR(update_chat_model(db(), chat_.id, "director-0", "  "), "chat_model_key_invalid");
  EXPECT_ERROR(update_chat_model(db(), chat_.id, "openai:gpt-5", "minimal"), "chat_model_effort_invalid");
  EXPECT_ERROR(update_chat_model(db(), chat_.id, "chatgpt", "  "), "chat_model_effort_invalid");
  EXPECT_ERROR(update_chat_model(db(), chat_.id, "chatgpt", "Max"), "chat_model_effort_invalid");
  ASSERT_OK_AND_ASSIGN(unchanged, get_chat(db(), chat_.id));
  EXPECT_EQ(unchanged->model_key, Opt("chatgpt"));
  EXPECT_EQ(unchanged->reasoning_effort, Opt("high"));
  EXPECT_ERROR(update_chat_model(db(), "chat_missing", "chatgpt", std::nullopt), "chat_model_chat_not_found");
}

TEST_F(ChatModelTest, FullPermissionDoesNotFollowTheChatToAnotherFamily) {
  struct Case {
    std::string from_key;
    std::string mode;
    std::optional<std::string_view> to_key;
    Opt mode_after;
  };
  const Case cases[] = {
      {"chatgpt", "full", "claude-code", std::nullopt},
      {"claude-code", "full", "claude-code:sonnet", "full"},
      {"claude-code:opus", "full", "openai:gpt-5", std::nullopt},
      {"openai:gpt-5", "full", "auto", "full"},  // both "other"
      {"chatgpt", "plan", "claude-code", "plan"},
      {"chatgpt", "full", "chatgpt", "full"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(update_chat_model(db(), chat_.id, c.from_key, std::nullopt).has_value());
    ASSERT_TRUE(update_chat_permission_mode(db(), chat_.id, c.mode).has_value());
    ASSERT_OK_AND_ASSIGN(after, update_chat_model(db(), chat_.id, c.to_key, std::nullopt));
    EXPECT_EQ(after.permission_mode, c.mode_after) << c.from_key << " -> " << c.to_key.value_or("<none>");
  }
}

TEST_F(ChatModelTest, PermissionModes) {
  ASSERT_OK_AND_ASSIGN(edits, update_chat_permission_mode(db(), chat_.id, "  edits "));
  EXPECT_EQ(edits.permission_mode, Opt("edits"));
  EXPECT_ERROR(update_chat_permission_mode(db(), chat_.id, "Full"), "chat_permission_mode_invalid");
  EXPECT_EQ((*get_chat(db(), chat_.id))->permission_mode, Opt("edits"));
  ASSERT_OK_AND_ASSIGN(cleared, update_chat_permission_mode(db(), chat_.id, ""));
  EXPECT_EQ(cleared.permission_mode, std::nullopt);
  ASSERT_OK_AND_ASSIGN(full, update_chat_permission_mode(db(), chat_.id, "full"));
  EXPECT_EQ(full.permission_mode, Opt("full"));
  ASSERT_OK_AND_ASSIGN(none, update_chat_permission_mode(db(), chat_.id, std::nullopt));
  EXPECT_EQ(none.permission_mode, std::nullopt);
  EXPECT_ERROR(update_chat_permission_mode(db(), "chat_missing", "ask"),
               "chat_permission_mode_chat_not_found");
}

TEST(LocalModelKey, NamesAnAbsoluteModelFileOfThisSystem) {
  EXPECT_EQ(parse_local_model_key("local:/Models/x.GGUF"), std::optional<std::string_view>("/Models/x.GGUF"));
  EXPECT_EQ(parse_local_model_key("local:/home/a/.ollama/models/Blobs/sha256-0aF9"),
            std::optional<std::string_view>("/home/a/.ollama/models/Blobs/sha256-0aF9"));
  const std::string at_limit = "/" + std::string(1018, 'm') + ".gguf";  // 1024 bytes
  EXPECT_TRUE(parse_local_model_key("local:" + at_limit).has_value());
  for (const std::string& bad : std::vector<std::string>{
           "local:", "/m/x.gguf", "LOCAL:/m/x.gguf", "local:m/x.gguf", "local://m/x.gguf",
           "local:\\\\m\\x.gguf", "local:/\\m/x.gguf", "local:C:\\Models\\x.gguf", "local:/m/x.gguf.bin",
           "local:/m/blobs/sha256-zz", "local:/m/x\t.gguf", "local:/m/x\u0085.gguf", "local:/m/x\x7f.gguf",
           "local:/m/\xff.gguf", "local:/" + std::string(1019, 'm') + ".gguf"}) {
    EXPECT_EQ(parse_local_model_key(bad), std::nullopt) << bad;
  }
}

TEST(ClaudeCodeKey, TellsTheDefaultAndNamedModels) {
  EXPECT_EQ(claude_code_model_of_key("claude-code"), ClaudeCodeModel(ClaudeCodeDefaultModel{}));
  EXPECT_EQ(claude_code_model_of_key("claude-code:opus[1m]"),
            ClaudeCodeModel(ClaudeCodeNamedModel{"opus[1m]"}));
  const std::string longest(128, 'a');
  EXPECT_EQ(claude_code_model_of_key("claude-code:" + longest),
            ClaudeCodeModel(ClaudeCodeNamedModel{longest}));
  for (const std::string& not_claude : std::vector<std::string>{
           "claude-code:", "claude-code:a b", "claude-code:a/b", "claude-code:a:b", "claude-codex",
           "Claude-code", " claude-code", "claude-code:" + longest + "a", "chatgpt"}) {
    EXPECT_EQ(claude_code_model_of_key(not_claude), ClaudeCodeModel(NotClaudeCode{})) << not_claude;
  }
}

}  // namespace
}  // namespace quillory::local_state::testing
