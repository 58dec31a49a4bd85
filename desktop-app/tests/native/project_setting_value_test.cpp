#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/project_setting_value.h"

namespace quillory::native {
namespace {

TEST(ProjectSettingValue, UnquotesAndUnescapesInOrder) {
  struct Case {
    std::string text;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {"  \"My Game\"  ", "My Game"},
           {"\"", "\""},
           {"\"\"", ""},
           {"\"open", "\"open"},
           {"plain\\\\name ", "plain\\name"},
           {"\\\\\"", "\\\""},  // backslash, backslash, quote: the quote's escape goes first
           {"\"say \\\"hi\\\"\"", "say \"hi\""},
           {"\u00a0\"x\"\u3000", "x"},
           {"", ""},
       }) {
    EXPECT_EQ(unquote_project_setting(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace quillory::native
