// A chat's folder, project identity and agent thread bindings, and the history clean-up markers.

#include "local_state/chat_bindings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/time_text.h"
#include "local_state/settings.h"
#include "local_state/usage_data.h"
#include "local_state_fixture.h"
#include "platform/clock.h"

namespace quillory::local_state::testing {
namespace {

using namespace std::chrono_literals;
using Opt = std::optional<std::string>;

class ChatBindingsTest : public ConnectedLocalStateTest {
 protected:
  ChatRow chat(const std::string& id) { return **get_chat(db(), id); }
  Opt setting(const std::string& key) { return *read_setting(db(), key); }

  platform::FakeClock clock_;
  platform::ScopedClockOverride use_clock_{clock_};
};

TEST_F(ChatBindingsTest, RebindAndMoveFollowTheFolderIdentity) {
  const ChatRow chosen = make_chat(db(), 7);
  const ChatRow sibling = make_chat(db(), 7);
  // Another folder now sits at the old path: its chat is bound to the replaced folder.
  const ChatRow replaced = make_chat(db(), 7);
  ASSERT_TRUE(rebind_chat_folder(db(), replaced.id, "/games/g7", folder_identity(70), "p").has_value());

  clock_.advance(1s);
  ASSERT_TRUE(
      rebind_chat_folder(db(), chosen.id, "/games/moved", folder_identity(7), std::nullopt).has_value());
  ASSERT_OK_AND_ASSIGN(moved, move_chats_folder_path(db(), "/games/g7", folder_identity(7), "/games/moved"));
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(chat(sibling.id).folder_path, "/games/moved");
  EXPECT_EQ(chat(sibling.id).updated_at, sibling.updated_at);
  EXPECT_EQ(chat(chosen.id).updated_at, common::utc_now_text());
  EXPECT_EQ(chat(replaced.id).folder_path, "/games/g7");
  EXPECT_EQ(chat(replaced.id).folder_filesystem_identity, folder_identity(70));
  EXPECT_EQ(chat(replaced.id).project_identity, Opt("p"));

  // The replaced folder's chat is refused by the moved folder's identity and path.
  ASSERT_OK_AND_ASSIGN(none, move_chats_folder_path(db(), "/games/g7", folder_identity(7), "/games/x"));
  EXPECT_EQ(none, 0);
  EXPECT_ERROR(rebind_chat_folder(db(), "chat_missing", "/x", folder_identity(1), std::nullopt),
               "chat_not_found");
}

TEST_F(ChatBindingsTest, ProjectIdentityBindAdoptRelease) {
  const ChatRow a = make_chat(db(), 7);
  const ChatRow b = make_chat(db(), 7);
  const ChatRow c = make_chat(db(), 7);
  const ChatRow elsewhere = make_chat(db(), 8);

  const std::string padded = "  " + std::string(196, 'p') + "  ";  // 200 bytes, kept as given
  ASSERT_TRUE(bind_chat_project_identity(db(), a.id, padded).has_value());
  ASSERT_TRUE(bind_chat_project_identity(db(), a.id, padded).has_value());
  EXPECT_EQ(chat(a.id).project_identity, Opt(padded));
  EXPECT_ERROR(bind_chat_project_identity(db(), a.id, "other"), "project_identity_conflict");
  EXPECT_EQ(chat(a.id).project_identity, Opt(padded));
  EXPECT_ERROR(bind_chat_project_identity(db(), "chat_missing", "p"), "project_identity_conflict");
  EXPECT_ERROR(bind_chat_project_identity(db(), b.id, std::string(201, 'p')), "project_identity_invalid");
  EXPECT_ERROR(bind_chat_project_identity(db(), b.id, " \u3000 "), "project_identity_invalid");
  EXPECT_ERROR(adopt_folder_project_identity(db(), b.id, ""), "project_identity_invalid");

  // Adoption fills only the chats of the folder that have none.
  ASSERT_OK_AND_ASSIGN(adopted, adopt_folder_project_identity(db(), b.id, "found"));
  EXPECT_EQ(adopted, 2);
  EXPECT_EQ(chat(a.id).project_identity, Opt(padded));
  EXPECT_EQ(chat(c.id).project_identity, Opt("found"));
  EXPECT_EQ(chat(elsewhere.id).project_identity, std::nullopt);

  // A pending turn on any chat of the folder holds every identity of the folder.
  const std::string turn = start_turn(db(), c.id);
  ASSERT_OK_AND_ASSIGN(held, release_folder_project_identity(db(), a.id));
  EXPECT_EQ(held, 0);
  EXPECT_EQ(chat(b.id).project_identity, Opt("found"));
  ASSERT_TRUE(complete_director_operation(db(), c.id, turn).has_value());
  ASSERT_OK_AND_ASSIGN(released, release_folder_project_identity(db(), a.id));
  EXPECT_EQ(released, 3);
  EXPECT_EQ(chat(a.id).project_identity, std::nullopt);
  ASSERT_OK_AND_ASSIGN(missing, release_folder_project_identity(db(), "chat_missing"));
  EXPECT_EQ(missing, 0);
}

TEST_F(ChatBindingsTest, ThreadIdsAndTheirCleanUpMarkers) {
  const ChatRow a = make_chat(db(), 7);
  const ChatRow b = make_chat(db(), 8);
  clock_.advance(1s);
  ASSERT_TRUE(set_chat_app_server_thread_id(db(), a.id, " thread-1 ").has_value());
  EXPECT_EQ(chat(a.id).app_server_thread_id, Opt(" thread-1 "));
  EXPECT_EQ(chat(a.id).updated_at, common::utc_now_text());
  EXPECT_ERROR(set_chat_app_server_thread_id(db(), a.id, std::string(513, 't')),
               "app_server_thread_id_invalid");
  EXPECT_ERROR(set_chat_app_server_thread_id(db(), a.id, "\t"), "app_server_thread_id_invalid");
  ASSERT_TRUE(set_chat_app_server_thread_id(db(), b.id, std::string(512, 't')).has_value());
  EXPECT_ERROR(set_chat_app_server_thread_id(db(), "chat_missing", "t"), "chat_not_found");

  ASSERT_TRUE(clear_chat_app_server_thread_id(db(), a.id).has_value());
  EXPECT_EQ(chat(a.id).app_server_thread_id, std::nullopt);
  EXPECT_EQ(setting("director-history-cleanup-pending-v1:chat:" + a.id), Opt(a.id));
  // A chat without a thread id still gets its marker; a missing chat leaves none.
  ASSERT_TRUE(clear_chat_app_server_thread_id(db(), a.id).has_value());
  EXPECT_ERROR(clear_chat_app_server_thread_id(db(), "chat_missing"), "chat_not_found");
  EXPECT_EQ(setting("director-history-cleanup-pending-v1:chat:chat_missing"), std::nullopt);

  // The unreadable marker never overwrites "all"; "all" overwrites "unreadable".
  ASSERT_OK_AND_ASSIGN(cleared, mark_director_history_unreadable(db()));
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(chat(b.id).app_server_thread_id, std::nullopt);
  EXPECT_EQ(setting("director-history-cleanup-pending-v1:all"), Opt("unreadable"));
  ASSERT_OK_AND_ASSIGN(none, mark_all_director_history_for_cleanup(db()));
  EXPECT_EQ(none, 0);
  EXPECT_EQ(setting("director-history-cleanup-pending-v1:all"), Opt("all"));
  ASSERT_TRUE(set_chat_app_server_thread_id(db(), b.id, "t2").has_value());
  ASSERT_OK_AND_ASSIGN(kept, mark_director_history_unreadable(db()));
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(setting("director-history-cleanup-pending-v1:all"), Opt("all"));
}

}  // namespace
}  // namespace quillory::local_state::testing
