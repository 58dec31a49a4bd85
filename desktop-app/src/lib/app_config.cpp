#include "lib/app_config.h"

#include <array>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "common/json.h"
#include "framework/app_origin.h"
#include "lib/app_config_data.h"
#include "lib/interface_files.h"
#include "lib/permissions.h"

namespace quillory::lib {

namespace {

constexpr std::size_t kIconSide = framework::kDefaultWindowIconSide;

// The default window icon: a dark rounded tile with a warm ring and tail (a "Q").
constexpr std::array<std::uint8_t, framework::kDefaultWindowIconBytes> make_icon() {
  std::array<std::uint8_t, framework::kDefaultWindowIconBytes> pixels{};
  for (std::size_t y = 0; y < kIconSide; ++y) {
    for (std::size_t x = 0; x < kIconSide; ++x) {
      std::size_t at = (y * kIconSide + x) * 4;
      double dx = static_cast<double>(x) - 7.5;
      double dy = static_cast<double>(y) - 7.5;
      double distance = dx * dx + dy * dy;
      bool corner = (x < 1 || x > 14) && (y < 1 || y > 14);
      bool ring = distance >= 12.0 && distance <= 30.0;
      bool tail = x >= 9 && y >= 9 && x <= 13 && y <= 13 && (x == y || x == y + 1);
      if (corner) continue;  // transparent
      if (ring || tail) {
        pixels[at] = 0xE8;
        pixels[at + 1] = 0xB0;
        pixels[at + 2] = 0x4B;
      } else {
        pixels[at] = 0x14;
        pixels[at + 1] = 0x14;
        pixels[at + 2] = 0x14;
      }
      pixels[at + 3] = 0xFF;
    }
  }
  return pixels;
}

constexpr std::array<std::uint8_t, framework::kDefaultWindowIconBytes> kDefaultIcon = make_icon();

[[noreturn]] void stop(const std::string& what) {
  std::cerr << "generated_context_invalid:" << what << "\n";
  std::abort();
}

std::optional<std::string> text_member(std::string_view document, std::string_view key) {
  auto parsed = common::parse_json_strict(document);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto found = parsed->find(std::string(key));
  if (found == parsed->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::vector<std::string> strings_of(std::span<const std::string_view> items) {
  return std::vector<std::string>(items.begin(), items.end());
}

}  // namespace

std::string_view EmbeddedConfigurationDocuments::text() { return generated::kConfigurationDocuments; }
std::size_t EmbeddedConfigurationDocuments::overlay_length() { return generated::kOverlayDocumentLength; }
std::string_view EmbeddedConfigurationDocuments::overlay() { return text().substr(0, overlay_length()); }
std::string_view EmbeddedConfigurationDocuments::base() { return text().substr(overlay_length()); }

std::optional<std::string> read_stored_configuration_text(std::string_view key) {
  if (auto value = text_member(EmbeddedConfigurationDocuments::overlay(), key)) return value;
  return text_member(EmbeddedConfigurationDocuments::base(), key);
}

std::string_view application_identifier() { return generated::kIdentifier; }

std::optional<framework::WindowConfig> main_window_config_entry() {
  for (framework::WindowConfig& window : generated::compiled_windows()) {
    if (window.label == framework::kMainWindowLabel) return std::move(window);
  }
  return std::nullopt;
}

std::span<const std::uint8_t> default_window_icon() { return kDefaultIcon; }

framework::ApplicationContext generate_app_context() {
  framework::ApplicationConfiguration config;
  // 1. identity
  config.product_name = std::string(generated::kProductName);
  config.version = std::string(generated::kVersion);
  config.identifier = std::string(generated::kIdentifier);
  // 2. the windows (the main window: label, start page, title, browser arguments)
  config.app.windows = generated::compiled_windows();
  // 3. build paths
  if (!generated::kDevUrl.empty()) {
    auto dev_url = framework::ParsedUrl::parse(generated::kDevUrl);
    if (!dev_url) stop(dev_url.error().text());
    config.build.dev_url = std::move(*dev_url);
  }
  config.build.frontend_dist = std::string(generated::kFrontendDist);
  if (generated::kHasCsp) config.app.security.csp = std::string(generated::kCsp);
  // 4. packaging
  config.bundle.active = generated::kBundleActive;
  config.bundle.targets = strings_of(generated::kBundleTargets);
  config.bundle.icon = strings_of(generated::kBundleIcons);
  config.bundle.publisher = std::string(generated::kBundlePublisher);
  config.bundle.webview_install_mode = std::string(generated::kWebviewInstallMode);
  config.bundle.webview_install_silent = generated::kWebviewInstallSilent;
  // 5. plug-ins
  config.plugins["deep-link"] = nlohmann::json{{"desktop", {{"schemes", strings_of(generated::kDeepLinkSchemes)}}}};

  framework::ApplicationContext context;
  // 6. the configuration
  context.config = std::move(config);
  // 7. the interface files
  context.assets = std::make_unique<EmbeddedInterfaceFiles>(interface_file_table());
  // 8. the package information
  auto version = framework::SemanticVersion::parse(generated::kVersion);
  if (!version) stop(version.error().text());
  context.package_info = framework::PackageInformation{std::string(generated::kProductName), std::move(*version),
                                                       "Quillory", "Quillory local creator app", "quillory-desktop"};
  // 9.-11. the permission authority
  context.authority = make_interface_permission_authority();
  // 12. the rest
  context.default_window_icon = kDefaultIcon;
  context.app_icon = std::nullopt;
  context.pattern = framework::InterfacePattern::plain;
  context.global_scripts = std::nullopt;
  return context;
}

}  // namespace quillory::lib
