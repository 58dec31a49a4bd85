// The shell's sync commands on process-wide tables and the about facts, called through the
// program's own dispatcher as the interface calls them.

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "director/cancel_tokens.h"
#include "dispatch/async_runtime.h"
#include "dispatch/dispatcher.h"
#include "lib/command_registration.h"
#include "lib/shell_commands.h"
#include "native/os_version.h"
#include "project_stage/asset_search_generations.h"

namespace quillory::lib {
namespace {

using namespace quillory::dispatch;

using nlohmann::json;

class ShellCommands : public ::testing::Test {
 protected:
  AsyncRuntime runtime_{AsyncRuntimeOptions{.workers = 1}};
  std::unique_ptr<Dispatcher> dispatcher_ = make_command_dispatcher(runtime_);

  // Calls `command` as the interface does; every command here answers in place.
  CommandAnswer call(std::string command, json arguments = json::object()) {
    std::optional<CommandAnswer> answer;
    CommandCall made;
    made.command = std::move(command);
    made.body.value = std::move(arguments);
    made.responder = CommandResponder([&answer](CommandAnswer given) { answer = std::move(given); });
    dispatcher_->submit(std::move(made));
    return answer.value_or(CommandAnswer{false, "(not answered in place)"});
  }
};

CommandAnswer ok(std::string text) { return {true, std::move(text)}; }

TEST_F(ShellCommands, CancelFolderCheckSetsOnlyTheRegisteredTokenOfItsKey) {
  director::CancelRegistration running = director::register_cancel_token("check-1");
  director::CancelRegistration other = director::register_cancel_token("check-2");

  EXPECT_EQ(call("cancel_folder_check", {{"checkId", "no-such-check"}}), ok("null"));
  EXPECT_TRUE(director::check_cancel_token(running.token()));

  EXPECT_EQ(call("cancel_folder_check", {{"checkId", "check-1"}}), ok("null"));
  EXPECT_EQ(director::check_cancel_token(running.token()).error().text(), "folder_check_cancelled");
  EXPECT_TRUE(director::check_cancel_token(other.token()));
  EXPECT_EQ(call("cancel_folder_check", json::object()),
            (CommandAnswer{false, "invalid args `checkId` for command `cancel_folder_check`: command "
                                  "cancel_folder_check missing required key checkId"}));
}

TEST_F(ShellCommands, ARegistrationEndingLateLeavesTheNewerCheckOfItsKeyCancellable) {
  std::optional<director::CancelRegistration> first = director::register_cancel_token("check-again");
  director::CancelRegistration second = director::register_cancel_token("check-again");
  first.reset();  // the first check ends after the second one started

  EXPECT_EQ(call("cancel_folder_check", {{"checkId", "check-again"}}), ok("null"));
  EXPECT_FALSE(director::check_cancel_token(second.token()));
}

TEST_F(ShellCommands, APendingDockPanelIsTakenOnce) {
  EXPECT_EQ(call("set_pending_dock_panel", {{"chatId", "chat_a"}, {"panel", "assets"}}), ok("null"));
  EXPECT_EQ(call("set_pending_dock_panel", {{"chatId", "chat_b"}, {"panel", "play"}}), ok("null"));

  EXPECT_EQ(call("take_pending_dock_panel", {{"chatId", "chat_a"}}), ok("\"assets\""));
  EXPECT_EQ(call("take_pending_dock_panel", {{"chatId", "chat_a"}}), ok("null"));
  EXPECT_EQ(call("take_pending_dock_panel", {{"chatId", "chat_b"}}), ok("\"play\""));
  EXPECT_EQ(call("take_pending_dock_panel", {{"chatId", "chat_never"}}), ok("null"));
}

TEST_F(ShellCommands, CancellingAChatsAssetSearchStopsOnlyThatSearch) {
  const project_stage::AssetSearchTicket running = project_stage::begin_director_asset_search("chat_search");
  const project_stage::AssetSearchTicket elsewhere = project_stage::begin_director_asset_search("chat_other");

  EXPECT_EQ(call("cancel_director_asset_search", {{"chatId", "chat_without_search"}}), ok("null"));
  EXPECT_TRUE(project_stage::director_asset_search_current(running));

  EXPECT_EQ(call("cancel_director_asset_search", {{"chatId", "chat_search"}}), ok("null"));
  EXPECT_FALSE(project_stage::director_asset_search_current(running));
  EXPECT_TRUE(project_stage::director_asset_search_current(elsewhere));

  // A search started after the cancel runs normally; a newer one replaces it.
  const project_stage::AssetSearchTicket after = project_stage::begin_director_asset_search("chat_search");
  EXPECT_TRUE(project_stage::director_asset_search_current(after));
  const project_stage::AssetSearchTicket newer = project_stage::begin_director_asset_search("chat_search");
  EXPECT_FALSE(project_stage::director_asset_search_current(after));
  EXPECT_TRUE(project_stage::director_asset_search_current(newer));
}

TEST_F(ShellCommands, AboutAppAnswersVersionCommitAndSystemInThatOrder) {
  CommandAnswer answer = call("about_app", {{"ignored", true}});
  ASSERT_TRUE(answer.ok) << answer.text;
  const nlohmann::ordered_json facts = nlohmann::ordered_json::parse(answer.text);
  ASSERT_EQ(facts.size(), 3u) << answer.text;
  auto key = facts.begin();
  EXPECT_EQ(key.key(), "version");
  EXPECT_EQ(*key, "3.7.8");
  ++key;
  EXPECT_EQ(key.key(), "commit");
  EXPECT_TRUE(std::regex_match(key->get<std::string>(), std::regex("[0-9a-f]{40}"))) << *key;
  ++key;
  EXPECT_EQ(key.key(), "os");
  auto version = native::windows_version_text();
  if (version) {
    EXPECT_EQ(*key, "Linux " + *version);
  } else {
    EXPECT_TRUE(key->is_null());
  }
}

TEST_F(ShellCommands, UnregisteredAndUnknownNamesAreNotFound) {
  EXPECT_EQ(call("about_apps"), (CommandAnswer{false, "Command about_apps not found"}));
  EXPECT_EQ(call("godot_recent_projects"), (CommandAnswer{false, "Command godot_recent_projects not found"}));
}

TEST(OsVersionText, IsTheKernelReleasesLeadingNumbers) {
  struct Case {
    std::string release;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"6.1.0-18-amd64\n", "6.1.0"},
      {"5.15.167.4-microsoft-standard-WSL2", "5.15.167"},
      {"6.8", "6.8"},
      {"4.19.0.", "4.19.0"},
      {"  10.0.22631", "10.0.22631"},
      {"", std::nullopt},
      {"linux-6.1", std::nullopt},
      {"." , std::nullopt},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(native::version_text_of_release(test.release), test.text) << test.release;
  }
  auto here = native::windows_version_text();
  ASSERT_TRUE(here.has_value());
  EXPECT_EQ(native::windows_version_text(), here);
}

}  // namespace
}  // namespace quillory::lib
