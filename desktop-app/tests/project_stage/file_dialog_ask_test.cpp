// The ask of the file-dialog helper process and its answer line.

#include <gtest/gtest.h>

#include "project_stage/file_dialog_mode.h"

namespace quillory::project_stage {
namespace {

TEST(FileDialogAsk, ReadsEveryKeyOfTheAsk) {
  auto ask = parse_file_dialog_ask(
      R"({"kind":"save","title":"Save","defaultPath":"/home","fileName":"a.png","filters":[["Images",["png","jpg"]]],)"
      R"("canCreateDirectories":true,"unknown":1})");
  ASSERT_TRUE(ask.has_value());
  EXPECT_EQ(*ask, (FileDialogAsk{"save", "Save", "/home", "a.png", {{"Images", {"png", "jpg"}}}, true}));
  auto nulls = parse_file_dialog_ask(
      R"({"kind":"folder","title":null,"defaultPath":null,"fileName":null,"filters":[],"canCreateDirectories":false})");
  ASSERT_TRUE(nulls.has_value());
  EXPECT_FALSE(nulls->title.has_value());
}

TEST(FileDialogAsk, RefusesMalformedAsks) {
  const char* invalid[] = {
      "",
      "[]",
      R"({"filters":[],"canCreateDirectories":false})",
      R"({"kind":"file","canCreateDirectories":false})",
      R"({"kind":"file","filters":[]})",
      R"({"kind":1,"filters":[],"canCreateDirectories":false})",
      R"({"kind":"file","filters":[["a"]],"canCreateDirectories":false})",
      R"({"kind":"file","filters":[["a",[1]]],"canCreateDirectories":false})",
      R"({"kind":"file","title":5,"filters":[],"canCreateDirectories":false})",
      R"({"kind":"file","kind":"file","filters":[],"canCreateDirectories":false})",
      R"({"kind":"file","filters":[],"canCreateDirectories":false} x)",
  };
  for (const char* text : invalid) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_file_dialog_ask(text).error().text(), "file_dialog_ask_invalid");
  }
}

TEST(FileDialogMode, ClaimsItsOptionAndRefusesBadAsksWithTwo) {
  EXPECT_EQ(file_dialog_mode_for({"q"}), std::nullopt);
  EXPECT_EQ(file_dialog_mode_for({"q", "x", "--quillory-file-dialog"}), std::nullopt);
  EXPECT_EQ(file_dialog_mode_for({"q", "--quillory-file-dialog"}), 2);
  EXPECT_EQ(file_dialog_mode_for({"q", "--quillory-file-dialog", "{}"}), 2);
  EXPECT_EQ(file_dialog_mode_for({"q", "--quillory-file-dialog",
                                  R"({"kind":"pictures","filters":[],"canCreateDirectories":false})"}),
            2);
}

TEST(FileDialogMode, AnswerIsOneCompactLine) {
  EXPECT_EQ(file_dialog_answer_line({}), "{\"paths\":[]}\n");
  EXPECT_EQ(file_dialog_answer_line({"/a b", "/c\"d"}), "{\"paths\":[\"/a b\",\"/c\\\"d\"]}\n");
}

}  // namespace
}  // namespace quillory::project_stage
