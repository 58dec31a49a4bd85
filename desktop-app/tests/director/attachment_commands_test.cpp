#include "director/attachment_commands.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/base64.h"
#include "director/director_fixture.h"
#include "dispatch/call_fixture.h"

namespace quillory::director {
namespace {

namespace fs = std::filesystem;
using dispatch::call_testing::failed;
using dispatch::call_testing::json_call;
using dispatch::call_testing::submit_and_wait;

const std::string kJpeg = "\xFF\xD8\xFF\xE0pixels";

class AttachmentCommandsTest : public testing::DirectorFolder {
 protected:
  void SetUp() override {
    DirectorFolder::SetUp();
    support_ = game_path();
  }

  // Registers the commands with the given picker and clipboard.
  dispatch::Dispatcher& commands(AttachmentPicker picker = {}, ClipboardPictureReader clipboard = {}) {
    dispatcher_ = std::make_unique<dispatch::Dispatcher>(runtime_);
    register_attachment_commands(*dispatcher_, AttachmentCommandHooks{
                                                   .support_folder = [this](const dispatch::CommandCall&) {
                                                     return std::optional<fs::path>(support_);
                                                   },
                                                   .show_attachment_picker = std::move(picker),
                                                   .read_clipboard_picture = std::move(clipboard)});
    return *dispatcher_;
  }
  dispatch::CommandAnswer call(dispatch::Dispatcher& dispatcher, std::string name, nlohmann::json args) {
    return submit_and_wait(dispatcher, json_call(std::move(name), std::move(args)).call);
  }
  static nlohmann::json records(const dispatch::CommandAnswer& answer) {
    EXPECT_TRUE(answer.ok) << answer.text;
    return answer.ok ? nlohmann::json::parse(answer.text) : nlohmann::json();
  }

  fs::path support_;
  dispatch::AsyncRuntime runtime_{dispatch::AsyncRuntimeOptions{.workers = 2, .blocking_threads_max = 4}};
  std::unique_ptr<dispatch::Dispatcher> dispatcher_;
};

TEST_F(AttachmentCommandsTest, DroppedFiles) {
  auto& d = commands();
  write_file(base() / "notes.md", "# notes");
  write_file(base() / "shot.jpg", kJpeg);
  const std::string notes = (base() / "notes.md").string();
  const std::string shot = (base() / "shot.jpg").string();

  auto listed = records(call(d, "inspect_dropped_attachments", {{"paths", {notes, shot}}}));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].dump(), nlohmann::json({{"byteLength", 7}, {"displayName", "notes.md"}, {"kind", "text"}, {"path", notes}}).dump());
  EXPECT_EQ(listed[1]["kind"], "image");
  EXPECT_EQ(records(call(d, "inspect_dropped_attachments", {{"paths", {shot}}, {"imagesAllowed", nullptr}})).size(), 1u);

  EXPECT_EQ(call(d, "inspect_dropped_attachments", {{"paths", {notes, shot}}, {"imagesAllowed", false}}),
            failed("director_attachment_images_not_supported"));
  EXPECT_EQ(call(d, "inspect_dropped_attachments", {{"paths", std::vector<std::string>(9, "/nowhere/x.txt")}}),
            failed("director_attachment_too_many"));
  EXPECT_EQ(call(d, "inspect_dropped_attachments", {{"paths", {"/nowhere/x.txt"}}}),
            failed("director_attachment_not_a_file"));
  EXPECT_FALSE(call(d, "inspect_dropped_attachments", nlohmann::json::object()).ok);
}

TEST_F(AttachmentCommandsTest, PickedFiles) {
  write_file(base() / "a.txt", "abc");
  const std::string a = (base() / "a.txt").string();
  std::vector<bool> switches;
  auto& d = commands([&](const std::optional<framework::AppHandle>&, bool images) -> common::Result<std::vector<std::string>> {
    switches.push_back(images);
    if (switches.size() == 1) return std::vector<std::string>{};
    if (switches.size() == 2) return common::fail("dialog_broke");
    return std::vector<std::string>{a};
  });
  EXPECT_EQ(call(d, "pick_director_attachments", nlohmann::json::object()), dispatch::call_testing::ok("[]"));
  EXPECT_EQ(call(d, "pick_director_attachments", {{"imagesAllowed", false}}), failed("dialog_broke"));
  EXPECT_EQ(records(call(d, "pick_director_attachments", {{"imagesAllowed", true}}))[0]["byteLength"], 3);
  EXPECT_EQ(switches, (std::vector<bool>{true, false, true}));

  // Without a dialog the command says so rather than answering that nothing was chosen.
  EXPECT_EQ(call(commands(), "pick_director_attachments", nlohmann::json::object()),
            failed("attachment_picker_unavailable"));
}

TEST_F(AttachmentCommandsTest, PastedAndStaged) {
  std::optional<std::string> clipboard;
  auto& d = commands({}, [&](const std::optional<framework::AppHandle>&) { return clipboard; });
  EXPECT_EQ(call(d, "paste_director_attachments", nlohmann::json::object()), dispatch::call_testing::ok("[]"));
  clipboard = kJpeg;
  auto pasted = records(call(d, "paste_director_attachments", nlohmann::json::object()));
  ASSERT_EQ(pasted.size(), 1u);
  EXPECT_TRUE(pasted[0]["path"].get<std::string>().ends_with(".jpg"));

  auto from_base64 = records(call(d, "stage_pasted_attachment", {{"data", common::base64_encode(kJpeg)}}));
  ASSERT_EQ(from_base64.size(), 1u);
  EXPECT_EQ(from_base64[0]["kind"], "image");
  EXPECT_NE(from_base64[0]["path"], pasted[0]["path"]);
  EXPECT_EQ(call(d, "stage_pasted_attachment", {{"data", "data:image/jpeg;base64," + common::base64_encode(kJpeg)}}),
            failed("director_attachment_unreadable"));
  EXPECT_EQ(call(d, "stage_pasted_attachment", {{"data", common::base64_encode("plain words")}}),
            failed("director_attachment_unsupported_type"));

  auto text = records(call(d, "stage_text_attachment", {{"text", "  hello  "}}));
  EXPECT_EQ(text[0]["byteLength"], 9);
  EXPECT_EQ(text[0]["kind"], "text");
  EXPECT_EQ(call(d, "stage_text_attachment", {{"text", "   "}}), failed("director_attachment_unreadable"));
  EXPECT_EQ(call(d, "stage_text_attachment", {{"text", std::string(262'145, 'x')}}), failed("director_attachment_too_large"));
  EXPECT_EQ(call(d, "stage_text_attachment", {{"text", std::string("a\0b", 3)}}), failed("director_attachment_not_utf8"));

  support_ = base() / "missing";
  EXPECT_EQ(call(d, "stage_text_attachment", {{"text", "hi"}}), failed("director_attachment_staging_failed"));
}

TEST_F(AttachmentCommandsTest, AFailedTaskAnswersTheCommandsPrefix) {
  auto& d = commands([](const std::optional<framework::AppHandle>&, bool) -> common::Result<std::vector<std::string>> {
                       throw std::runtime_error("dialog crashed");
                     },
                     [](const std::optional<framework::AppHandle>&) -> std::optional<std::string> {
                       throw std::runtime_error("clipboard crashed");
                     });
  const auto picked = call(d, "pick_director_attachments", nlohmann::json::object());
  EXPECT_FALSE(picked.ok);
  EXPECT_TRUE(picked.text.starts_with(kAttachmentPickerFailed)) << picked.text;
  const auto pasted = call(d, "paste_director_attachments", nlohmann::json::object());
  EXPECT_FALSE(pasted.ok);
  EXPECT_TRUE(pasted.text.starts_with(kAttachmentClipboardFailed)) << pasted.text;
}

}  // namespace
}  // namespace quillory::director
