#include "director/mismatch_detail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillory::director {
namespace {

using nlohmann::json;

TEST(MismatchDetail, FailureTextsBecomeReasonAndCleanedDetail) {
  struct Case {
    std::string text;
    json expected;
  };
  const std::vector<Case> cases = {
      {"bare_code", {{"reason", "bare_code"}}},
      {"pinned_installed_mismatch:found=3:expected=4:unexpected=none:missing=res/a.tscn",
       {{"reason", "pinned_installed_mismatch"}, {"detail", "found=3 expected=4 unexpected=none missing=res/a.tscn"}}},
      {"m:found=3:expected=4:unexpected=:missing=res\\a.tscn",
       {{"reason", "m"}, {"detail", "found=3 expected=4 unexpected=[path] missing=[path]"}}},
      {"m:found=3:expected=4:unexpected=../x:missing=none:more",
       {{"reason", "m"}, {"detail", "found=3 expected=4 unexpected=[path] missing=none"}}},
      // Not the mismatch form: ten digits, a letter among the digits.
      {"m:found=1234567890:expected=4:unexpected=none:missing=none",
       {{"reason", "m"}, {"detail", "found=1234567890:expected=4:unexpected=none:missing=none"}}},
      {"m:found=3a:expected=4:unexpected=none:missing=none",
       {{"reason", "m"}, {"detail", "found=3a:expected=4:unexpected=none:missing=none"}}},
      {"m:first line\nsecond\tline\n third ", {{"reason", "m"}, {"detail", "first line second line third"}}},
      {"m:mail me@example.com at /home/me/game or res/ok.gd", {{"reason", "m"}, {"detail", "mail [email] at [path] or res/ok.gd"}}},
      {"m:key sk0123456789abcdefghijklmn used", {{"reason", "m"}, {"detail", "key [token] used"}}},
      {"m:open \"/home/me/My Game\" via https://host/x?y", {{"reason", "m"}, {"detail", "open [text] via [url]"}}},
      {"m: \n\t ", {{"reason", "m"}}},
      {"m:", {{"reason", "m"}}},
      {"m:" + std::string(1000, 'x'), {{"reason", "m"}, {"detail", std::string(240, 'x')}}},
      {"m:" + std::string(239, 'x') + " y", {{"reason", "m"}, {"detail", std::string(239, 'x')}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_mismatch_detail(c.text), c.expected) << c.text;
  }
}

TEST(MismatchDetail, ListsStayOnlyWhenSafe) {
  for (const std::string& kept : {std::string("none"), std::string("res/a.tscn"), std::string("a"), std::string(240, 'a')}) {
    EXPECT_EQ(redact_mismatch_list(kept), kept);
  }
  for (const std::string& refused : {std::string(), std::string(241, 'a'), std::string("/a"), std::string("a/"),
                                     std::string("a//b"), std::string("a/./b"), std::string("a\\b"), std::string("..")}) {
    EXPECT_EQ(redact_mismatch_list(refused), "[path]") << refused;
  }
}

}  // namespace
}  // namespace quillory::director
