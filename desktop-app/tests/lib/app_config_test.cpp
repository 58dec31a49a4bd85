#include "lib/app_config.h"

#include <gtest/gtest.h>

#include "common/json.h"
#include "framework/app_origin.h"
#include "framework/quillory_version.h"

namespace quillory::lib {
namespace {

TEST(AppConfig, OverlayReplacesAndVersionIsTheProjectsEverywhere) {
  framework::ApplicationContext context = generate_app_context();
  const framework::ApplicationConfiguration& config = context.config;

  EXPECT_EQ(kVersion, "3.7.8");
  EXPECT_EQ(config.version, kVersion);
  EXPECT_EQ(context.package_info.version.text(), kVersion);
  EXPECT_EQ(context.package_info.version, (framework::SemanticVersion{3, 7, 8, "", ""}));
  EXPECT_EQ(read_stored_configuration_text("version"), std::string(kVersion));

  // From the base document.
  EXPECT_EQ(config.product_name, "Quillory");
  EXPECT_EQ(config.identifier, "com.quillory.desktop");
  EXPECT_EQ(config.build.frontend_dist, "../../app/dist-desktop");
  ASSERT_TRUE(config.build.dev_url);
  EXPECT_EQ(config.build.dev_url->host, "localhost");
  EXPECT_EQ(config.build.dev_url->port, 8081);
  EXPECT_EQ(config.build.dev_url->path, "/");
  EXPECT_FALSE(config.app.security.csp);
  EXPECT_EQ(config.deep_link_schemes(), std::vector<std::string>{"quillory"});
  EXPECT_EQ(config.bundle.publisher, "Quillory");

  // Arrays of the overlay replace the base's whole.
  EXPECT_TRUE(config.bundle.active);
  EXPECT_EQ(config.bundle.targets, std::vector<std::string>{"nsis"});
  EXPECT_EQ(config.bundle.icon, std::vector<std::string>{"icons/icon.ico"});
  EXPECT_EQ(config.bundle.webview_install_mode, "downloadBootstrapper");

  EXPECT_EQ(context.package_info.name, "Quillory");
  EXPECT_EQ(context.package_info.authors, "Quillory");
  EXPECT_EQ(context.package_info.description, "Quillory local creator app");
  EXPECT_EQ(context.package_info.package_name, "quillory-desktop");
  EXPECT_EQ(context.pattern, framework::InterfacePattern::plain);
  EXPECT_FALSE(context.app_icon);
  EXPECT_FALSE(context.global_scripts);
  EXPECT_EQ(context.default_window_icon.size(), 1024u);
  EXPECT_EQ(context.default_window_icon.data(), default_window_icon().data());  // borrowed, not copied
  ASSERT_TRUE(context.assets);
  ASSERT_TRUE(context.authority);
}

TEST(AppConfig, MainWindowIsTheOverlaysEntryWhole) {
  framework::ApplicationContext context = generate_app_context();
  ASSERT_EQ(context.config.app.windows.size(), 1u);
  auto entry = main_window_config_entry();
  ASSERT_TRUE(entry);
  const framework::WindowConfig& window = *entry;
  EXPECT_EQ(window.label, framework::kMainWindowLabel);
  EXPECT_TRUE(window.create);
  EXPECT_EQ(window.url.kind, framework::WindowUrlKind::app);
  EXPECT_EQ(window.url.value, "index.html");
  EXPECT_EQ(window.title, "Quillory");
  EXPECT_EQ(window.width, 1180);
  EXPECT_EQ(window.height, 800);
  EXPECT_EQ(window.min_width, 620);
  EXPECT_EQ(window.min_height, 460);
  EXPECT_FALSE(window.max_width);
  EXPECT_FALSE(window.x);
  EXPECT_TRUE(window.center);
  EXPECT_TRUE(window.resizable);
  EXPECT_FALSE(window.decorations);
  EXPECT_TRUE(window.shadow);
  EXPECT_EQ(window.background_color, (framework::RgbaColor{0x14, 0x14, 0x14, 255}));
  EXPECT_EQ(window.additional_browser_args,
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --disable-gpu-sandbox");
  // None of the base entry's title-bar settings survives the replacement.
  EXPECT_EQ(window.title_bar_style, framework::TitleBarStyle::visible);
  EXPECT_FALSE(window.hidden_title);
  EXPECT_FALSE(window.window_button_position);
}

TEST(AppConfig, StoredDocumentsAreTheOverlayThenTheBaseAndMergeToTheCompiledValues) {
  std::string_view overlay = EmbeddedConfigurationDocuments::overlay();
  std::string_view base = EmbeddedConfigurationDocuments::base();
  EXPECT_EQ(overlay.size() + base.size(), EmbeddedConfigurationDocuments::text().size());
  EXPECT_TRUE(overlay.ends_with("}\n"));
  EXPECT_TRUE(base.starts_with("{"));

  // The identifier is only in the base document: the reader falls back to it.
  EXPECT_EQ(read_stored_configuration_text("identifier"), "com.quillory.desktop");
  EXPECT_EQ(application_identifier(), "com.quillory.desktop");
  EXPECT_FALSE(read_stored_configuration_text("noSuchMember"));

  auto parsed_base = common::parse_json_strict(base);
  auto parsed_overlay = common::parse_json_strict(overlay);
  ASSERT_TRUE(parsed_base && parsed_overlay);
  EXPECT_EQ((*parsed_base)["version"], "3.7.3");
  nlohmann::json merged = *parsed_base;
  merged.merge_patch(*parsed_overlay);
  EXPECT_EQ(merged["version"], kVersion);
  EXPECT_EQ(merged["app"]["windows"].size(), 1u);
  EXPECT_FALSE(merged["app"]["windows"][0].contains("titleBarStyle"));
  EXPECT_EQ(merged["app"]["windows"][0]["decorations"], false);
  EXPECT_TRUE(merged["app"]["security"]["csp"].is_null());  // kept: the overlay does not name it
  EXPECT_EQ(merged["bundle"]["icon"], nlohmann::json::array({"icons/icon.ico"}));
  EXPECT_EQ(merged["bundle"]["macOS"]["minimumSystemVersion"], "15.0");
  EXPECT_EQ(merged["plugins"]["deep-link"]["desktop"]["schemes"], nlohmann::json::array({"quillory"}));
}

TEST(AppConfig, ContextServesTheShellDocument) {
  framework::ApplicationContext context = generate_app_context();
  auto shell = context.assets->get("/index.html");
  ASSERT_TRUE(shell);
  std::string html(shell->begin(), shell->end());
  EXPECT_NE(html.find("data-quillory-theme-default=\"dark\""), std::string::npos);
  EXPECT_NE(html.find("<title>Quillory</title>"), std::string::npos);
  EXPECT_NE(html.find("quillory-theme"), std::string::npos);
  EXPECT_NE(html.find("#141414"), std::string::npos);
}

}  // namespace
}  // namespace quillory::lib
