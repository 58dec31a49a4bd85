#pragma once
// The compiled-in configuration as the build generates it from desktop-app/config (the base
// document with its overlay applied as a JSON merge patch).

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "framework/context.h"

namespace quillory::lib::generated {

// Both documents verbatim, the overlay first.
extern const std::string_view kConfigurationDocuments;
extern const std::size_t kOverlayDocumentLength;

extern const std::string_view kProductName;
extern const std::string_view kVersion;
extern const std::string_view kIdentifier;
extern const std::string_view kDevUrl;  // "" when none
extern const std::string_view kFrontendDist;
extern const bool kHasCsp;
extern const std::string_view kCsp;
extern const std::span<const std::string_view> kDeepLinkSchemes;
extern const bool kBundleActive;
extern const std::span<const std::string_view> kBundleTargets;
extern const std::span<const std::string_view> kBundleIcons;
extern const std::string_view kBundlePublisher;
extern const std::string_view kWebviewInstallMode;
extern const bool kWebviewInstallSilent;

// The merged window entries, in document order.
std::vector<framework::WindowConfig> compiled_windows();

}  // namespace quillory::lib::generated
