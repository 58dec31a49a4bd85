#include "director/turn_facts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillory::director {
namespace {

using path_policy::FilesystemIdentity;

TEST(GameIdentityTag, NamesTheFolderByItsIdentity) {
  const auto folder = FilesystemIdentity::unix_variant(1, 2);
  EXPECT_EQ(path_policy::format_filesystem_identity(folder), "unix-v1:0000000000000001:0000000000000002");
  EXPECT_EQ(game_identity_tag(folder), "068bf31080c6906e");  // leading zero kept
  EXPECT_EQ(game_identity_tag(folder), game_identity_tag(FilesystemIdentity::unix_variant(1, 2)));
  // Another volume, same file id.
  EXPECT_EQ(game_identity_tag(FilesystemIdentity::unix_variant(2, 2)), "db282553bc2f489b");
}

TEST(TurnRetryFacts, AddOnlyWhatWasRecorded) {
  using nlohmann::json;
  struct Case {
    const char* name;
    json properties;
    std::optional<TurnRetryFacts> facts;
    json expected;
  };
  const json base = {{"reason", "x"}};
  const std::vector<Case> cases = {
      {"no facts", base, std::nullopt, base},
      {"nothing recorded", base, TurnRetryFacts{"shape", 0, false}, base},
      {"auto retry alone drops the shape", base, TurnRetryFacts{"shape", 0, true},
       {{"reason", "x"}, {"autoRetried", true}}},
      {"binding retries with their shape", base, TurnRetryFacts{"  two\n lines\tof words ", 2, false},
       {{"reason", "x"}, {"bindingRetry", 2}, {"bindingRetryShape", "two lines of words"}}},
      {"white space shape", base, TurnRetryFacts{" \n\t", 1, true},
       {{"reason", "x"}, {"autoRetried", true}, {"bindingRetry", 1}}},
      {"long shape cut", base, TurnRetryFacts{std::string(300, 'a'), 1, false},
       {{"reason", "x"}, {"bindingRetry", 1}, {"bindingRetryShape", std::string(240, 'a')}}},
      {"existing key overwritten", {{"bindingRetry", "old"}}, TurnRetryFacts{std::nullopt, 3, false},
       {{"bindingRetry", 3}}},
      {"not an object", nullptr, TurnRetryFacts{"shape", 1, true}, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(merge_turn_retry_facts(c.properties, c.facts), c.expected) << c.name;
  }
}

TEST(ModelKey, AcceptsOnlyPlainKeys) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"  gpt-5.1-codex \n", "gpt-5.1-codex"},
      {"ollama/qwen2.5-coder:7b", "ollama/qwen2.5-coder:7b"},
      {"my_model.v2", "my_model.v2"},
      {std::string(128, 'k'), std::string(128, 'k')},
      {std::string(129, 'k'), std::nullopt},
      {"inner space", std::nullopt},
      {"user@host", std::nullopt},
      {"a+b", std::nullopt},
      {"mod\xC3\xA8le", std::nullopt},
      {" \t\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valid_model_key(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace quillory::director
