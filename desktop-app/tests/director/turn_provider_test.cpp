#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "director/turn_provider.h"
#include "platform/process.h"

namespace quillory::director {
namespace {

TEST(TurnProvider, ClassifiesModelKeys) {
  using K = ModelKeyProviderKind;
  const std::string model128(128, 'm');
  struct Case {
    std::string key;
    K kind;
  };
  const std::vector<Case> cases{
      {"or:openai/gpt-5.6-luna", K::openrouter},
      {"or:openai/", K::none},
      {"or:/gpt", K::none},
      {"or:open ai/gpt", K::none},
      {"or:openai/gpt\xC2\xA0x", K::none},
      {"openai:gpt-5.6-luna", K::openai},
      {"openai:", K::none},
      {"openai:g", K::openai},
      {"openai:gpt 5", K::none},
      {"openai:" + model128, K::openai},
      {"anthropic:claude-opus-5", K::anthropic},
      {"anthropic:" + model128, K::anthropic},
      {"anthropic:" + model128 + "x", K::none},
      {"deepseek:deepseek-flash", K::deepseek},
      {"deepseek:a/b", K::none},
      {"gpt-5", K::none},
      {"local:blobs/sha256-ab", K::none},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_model_key(c.key).kind, c.kind) << c.key;
  EXPECT_EQ(classify_model_key("openai:x").unreadable_key_code, "local_director_openai_key_unreadable");
  EXPECT_EQ(classify_model_key("or:a/b").unreadable_key_code, "local_director_openrouter_key_unreadable");
  EXPECT_EQ(classify_model_key("anthropic:x").unreadable_key_code, "local_director_anthropic_key_unreadable");
  EXPECT_EQ(classify_model_key("deepseek:x").unreadable_key_code, "local_director_deepseek_key_unreadable");
}

TurnServiceContext local_context() {
  TurnServiceContext context;
  context.local_model = LocalModelChoice{"/models/qwen3-8b-00001-of-00003.gguf", "high"};
  return context;
}

TEST(TurnProvider, KindAndLabelFollowTheirOwnOrders) {
  const std::optional<std::string> account_model = "gpt-5.6-luna";
  const std::optional<std::string> effort = "medium";

  TurnServiceContext both = local_context();
  both.claude_code = ClaudeCodeChoice{"claude-opus-5", "Opus 5", "max"};
  EXPECT_EQ(turn_provider_kind(both, account_model).kind, "local");
  EXPECT_EQ(turn_provider_kind(both, account_model).model, "qwen3-8b");
  EXPECT_EQ(turn_model_label(both, account_model, effort).label, "Claude Code \xC2\xB7 Opus 5");
  EXPECT_EQ(turn_model_label(both, account_model, effort).effort, "max");
  EXPECT_EQ(turn_model_label(local_context(), account_model, effort).label, "qwen3-8b");
  EXPECT_EQ(turn_model_label(local_context(), account_model, effort).effort, "high");

  TurnServiceContext claude;
  claude.claude_code = ClaudeCodeChoice{};
  EXPECT_EQ(turn_provider_kind(claude, account_model).kind, "claude-code");
  EXPECT_EQ(turn_provider_kind(claude, account_model).model, std::nullopt);
  EXPECT_EQ(turn_model_label(claude, account_model, effort).label, "Claude Code");

  struct KeyCase {
    const char* key;
    const char* kind;
    const char* label;
  };
  for (const auto& c : std::vector<KeyCase>{{"openai:gpt-5.6-luna", "openai", "gpt-5.6-luna"},
                                            {"openai:gpt 5", "openrouter", "gpt 5"},
                                            {"anthropic:claude-opus-5", "anthropic", "claude-opus-5"},
                                            {"deepseek:deepseek-flash", "deepseek", "deepseek-flash"},
                                            {"or:openai/", "openrouter", "openai/"},
                                            {"or:openai/gpt:1", "openrouter", "openai/gpt:1"},
                                            {"plain", "openrouter", "plain"}}) {
    TurnServiceContext keyed;
    keyed.model_key = ModelKeyChoice{c.key, "low"};
    keyed.library_boundary_granted = true;
    EXPECT_EQ(turn_provider_kind(keyed, account_model).kind, c.kind) << c.key;
    EXPECT_EQ(turn_provider_kind(keyed, account_model).model, c.key);
    EXPECT_EQ(turn_model_label(keyed, account_model, effort).label, c.label) << c.key;
    EXPECT_EQ(turn_model_label(keyed, account_model, effort).effort, "low");
  }

  TurnServiceContext chatgpt;
  chatgpt.library_boundary_granted = true;
  EXPECT_EQ(turn_provider_kind(chatgpt, account_model).kind, "chatgpt");
  EXPECT_EQ(turn_provider_kind(chatgpt, account_model).model, "gpt-5.6-luna");
  EXPECT_EQ(turn_model_label(chatgpt, account_model, effort).label, "ChatGPT \xC2\xB7 gpt-5.6-luna");
  EXPECT_EQ(turn_model_label(chatgpt, account_model, effort).effort, "medium");
  EXPECT_EQ(turn_model_label(chatgpt, std::nullopt, std::nullopt).label, "ChatGPT");

  const TurnServiceContext hosted;
  EXPECT_EQ(turn_provider_kind(hosted, account_model).kind, "hosted");
  EXPECT_EQ(turn_provider_kind(hosted, account_model).model, std::nullopt);
  EXPECT_EQ(turn_model_label(hosted, account_model, effort).label, "Auto");
  EXPECT_EQ(turn_model_label(hosted, account_model, effort).effort, std::nullopt);
}

TEST(TurnProvider, LocalModelLabels) {
  struct Case {
    const char* path;
    const char* label;
  };
  for (const auto& c : std::vector<Case>{{"/m/qwen3-8b-00001-of-00003.gguf", "qwen3-8b"},
                                         {"/m/-00001-of-00003.gguf", "-00001-of-00003"},
                                         {"/m/x-00001-of-0000a.gguf", "x-00001-of-0000a"},
                                         {"/m/llama.q4.gguf", "llama.q4"},
                                         {"/m/blobs/sha256-abc", "sha256-abc"},
                                         {"/m/.hidden", ".hidden"},
                                         {"/m/", ""},
                                         {"", ""}}) {
    EXPECT_EQ(local_model_label(c.path), c.label) << c.path;
  }
  EXPECT_EQ(local_model_label("/m/bad\xFFname.gguf"), "bad\xEF\xBF\xBDname");
}

TEST(TurnProvider, RememberedPerChat) {
  reset_turn_providers_for_tests();
  EXPECT_EQ(remembered_turn_provider("chat-1"), std::nullopt);
  remember_turn_provider("chat-1", "local");
  remember_turn_provider("chat-2", "hosted");
  remember_turn_provider("chat-1", "openai");
  EXPECT_EQ(remembered_turn_provider("chat-1"), "openai");
  EXPECT_EQ(remembered_turn_provider("chat-2"), "hosted");
  reset_turn_providers_for_tests();
  EXPECT_EQ(remembered_turn_provider("chat-2"), std::nullopt);
}

class AssetToolScope : public ::testing::Test {
 protected:
  void TearDown() override { (void)platform::remove_environment_value(std::string(kAssetToolsVariable)); }
  static void set_variable(const std::optional<std::string>& value) {
    if (value) {
      ASSERT_TRUE(platform::set_environment_value(std::string(kAssetToolsVariable), *value).has_value());
    } else {
      (void)platform::remove_environment_value(std::string(kAssetToolsVariable));
    }
  }
};

TEST_F(AssetToolScope, TheEnvironmentOnlyNarrows) {
  auto context = [](bool key, bool grant, bool hosted) {
    TurnServiceContext c;
    if (key) c.creator_credentials.model_tripo.emplace("tripo-secret");
    c.library_boundary_granted = grant;
    c.hosted = hosted;
    return c;
  };
  struct Case {
    bool key, grant, hosted;
    std::optional<std::string> variable;
    std::uint8_t default_scope, scope;
  };
  const std::optional<std::string> narrow = "  approved-catalog-only\n";
  const std::vector<Case> cases{
      {false, true, false, std::nullopt, 0, 1},
      {false, false, false, std::nullopt, 0, 1},
      {true, true, false, narrow, 1, 0},
      {true, false, false, std::nullopt, 0, 0},
      {true, false, false, narrow, 0, 1},
      {true, false, false, "APPROVED-CATALOG-ONLY", 0, 0},
      {true, false, false, "all", 1, 1},
      {false, false, true, std::nullopt, 0, 0},
      {false, false, true, narrow, 0, 1},
      {false, true, true, "\xC2\xA0" "approved-catalog-only", 0, 1},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    set_variable(c.variable);
    EXPECT_EQ(asset_tool_scope(context(c.key, c.grant, c.hosted), c.default_scope), c.scope) << "case " << i;
  }
}

}  // namespace
}  // namespace quillory::director
