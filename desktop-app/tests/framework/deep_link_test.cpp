#include "framework/deep_link.h"

#include <gtest/gtest.h>

#include <glib.h>

#include "process_support.h"

namespace quillory::framework {
namespace {

TEST(DeepLink, LinksOfTheSchemeAreFoundAmongTheArguments) {
  std::vector<std::string> argv = {"quillory://program-name-is-skipped", "--flag", "quillory://browser/abc",
                                   "QUILLORY://research/x", "quillory-app://localhost/", "https://quillory.example/"};
  EXPECT_EQ(links_in_arguments(argv, {"quillory"}),
            (std::vector<std::string>{"quillory://browser/abc", "QUILLORY://research/x"}));
  EXPECT_TRUE(links_in_arguments(argv, {}).empty());
}

TEST(DeepLink, DesktopEntryDeclaresTheSchemeAndQuotesTheProgram) {
  SchemeRegistration registration{"com.quillory.desktop", "Quillory", "/opt/My \"Q\" $app/quillory-desktop%", {"quillory"}};
  std::string entry = desktop_entry_text(registration);
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/quillory;"), std::string::npos);
  // Exec quoting, then the key file's own escaping of the backslashes.
  EXPECT_NE(entry.find(R"(Exec="/opt/My \\"Q\\" \\$app/quillory-desktop%%" %u)"), std::string::npos) << entry;

  testing::TempDir temp;
  DesktopEntryPaths paths{temp.path() + "/share/applications", temp.path() + "/config/mimeapps.list"};
  EXPECT_FALSE(url_scheme_registered("quillory", registration.identifier, paths));
  ASSERT_TRUE(register_url_schemes(registration, paths));
  EXPECT_TRUE(url_scheme_registered("quillory", registration.identifier, paths));
  EXPECT_FALSE(url_scheme_registered("other", registration.identifier, paths));
  ASSERT_TRUE(unregister_url_schemes(registration, paths));
  EXPECT_FALSE(url_scheme_registered("quillory", registration.identifier, paths));
}

}  // namespace
}  // namespace quillory::framework
