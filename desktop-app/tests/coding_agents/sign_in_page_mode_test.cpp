// The helper mode that hands a Claude Code sign-in page address back to the app.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "coding_agents/sign_in_page_mode.h"
#include "support/file_text.h"
#include "support/mkdtemp_folder.h"

namespace quillory::coding_agents {
namespace {

namespace fs = std::filesystem;

using test_support::read_text;

class SignInPageModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test_support::make_temp_folder("quillory-sign-in-page-");
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override { test_support::remove_temp_folder(folder_); }
  fs::path folder_;
};

TEST_F(SignInPageModeTest, WithoutTheVariableItIsNotThisMode) {
  EXPECT_EQ(claude_code_sign_in_page_mode_for({"q", "https://a"}, std::nullopt), std::nullopt);
}

TEST_F(SignInPageModeTest, TheFirstAddressReplacesThePageFile) {
  const fs::path page = folder_ / "page";
  std::ofstream(page) << "old";
  EXPECT_EQ(claude_code_sign_in_page_mode_for({"q", "--bundled-coordinator", "https://x.example/a?b=1", "https://y"},
                                              page.string()),
            0);
  EXPECT_EQ(read_text(page), "https://x.example/a?b=1");
  EXPECT_FALSE(fs::exists(folder_ / "page.part"));
}

TEST_F(SignInPageModeTest, NoAddressOrAnUnwritablePageEndsWithOne) {
  const fs::path page = folder_ / "page";
  EXPECT_EQ(claude_code_sign_in_page_mode_for({"q"}, page.string()), 1);
  EXPECT_EQ(claude_code_sign_in_page_mode_for({"q", "not an address"}, page.string()), 1);
  // The temporary is made new: a leftover one stops the write.
  std::ofstream(folder_ / "page.part") << "leftover";
  EXPECT_EQ(claude_code_sign_in_page_mode_for({"q", "https://x"}, page.string()), 1);
  EXPECT_FALSE(fs::exists(page));
  EXPECT_EQ(claude_code_sign_in_page_mode_for({"q", "https://x"}, (folder_ / "missing" / "page").string()), 1);
}

}  // namespace
}  // namespace quillory::coding_agents
