#pragma once
// The record the framework starts from: everything about the program that is fixed when it is
// built (identity, windows, plug-in settings, interface files, permission authority).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "framework/authority.h"

namespace quillory::framework {

// A semantic version (major.minor.patch[-pre][+build]).
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;

  // Strict parse: three decimal parts without leading zeros, optional "-pre" and "+build".
  static common::Result<SemanticVersion> parse(std::string_view text);
  std::string text() const;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// An absolute URL split into the parts the framework uses.
struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case
  int port = -1;       // -1: none given
  std::string path;    // "/" at least
  std::string text;    // as normalised by the parser

  // Fails with "url_invalid:<text>" for anything that is not an absolute URL with a host.
  static common::Result<ParsedUrl> parse(std::string_view text);
};

struct RgbaColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  // "#rrggbb" or "#rrggbbaa"; anything else is nullopt.
  static std::optional<RgbaColor> parse(std::string_view text);
  friend bool operator==(const RgbaColor&, const RgbaColor&) = default;
};

enum class WindowUrlKind {
  app,       // a page of the program's own origin, by path ("index.html")
  external,  // an absolute URL of another origin; such a view never receives command rights
};

struct WindowUrl {
  WindowUrlKind kind = WindowUrlKind::app;
  std::string value = "index.html";
};

enum class TitleBarStyle { visible, transparent, overlay };

struct LogicalPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPoint&, const LogicalPoint&) = default;
};

// One window of the configuration. Sizes are logical pixels.
struct WindowConfig {
  std::string label = "main";
  bool create = true;  // made by the framework when the event loop starts
  WindowUrl url;
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  // On this platform the system frame is always kept; the value is carried as data.
  bool decorations = true;
  bool shadow = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<RgbaColor> background_color;
  std::optional<std::string> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  bool hidden_title = false;
  std::optional<LogicalPoint> window_button_position;
  // Arguments for the Windows browser runtime; carried as data, not applied on this platform.
  std::string additional_browser_args;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool incognito = false;
  bool use_https_scheme = false;
  bool javascript_enabled = true;
  bool allow_link_preview = true;
  std::optional<bool> devtools;
  std::optional<std::string> user_agent;
  std::optional<std::string> proxy_url;
  std::optional<std::string> parent;
  std::optional<std::string> window_classname;
  std::optional<std::string> tabbing_identifier;
};

struct BuildConfig {
  std::optional<ParsedUrl> dev_url;
  std::string frontend_dist;  // folder path relative to the configuration's folder
};

struct SecurityConfig {
  std::optional<std::string> csp;  // none configured: the framework's own baseline policy applies
};

struct AppConfig {
  std::vector<WindowConfig> windows;
  SecurityConfig security;
};

struct BundleConfig {
  bool active = false;
  std::vector<std::string> targets;
  std::string publisher;
  std::vector<std::string> icon;
  std::string webview_install_mode;  // "downloadBootstrapper" etc.; data only here
  bool webview_install_silent = true;
};

struct ApplicationConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  BuildConfig build;
  AppConfig app;
  // Plug-in name to its settings ("deep-link" -> {"desktop":{"schemes":["quillory"]}}).
  std::map<std::string, nlohmann::json> plugins;
  BundleConfig bundle;

  // The window entry with this label, or nullptr.
  const WindowConfig* window(std::string_view label) const;
  // The desktop URL schemes of the deep-link plug-in (empty when none).
  std::vector<std::string> deep_link_schemes() const;
};

struct PackageInformation {
  std::string name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

enum class CspHashKind { script, style };

// One Content-Security-Policy source of a file's digest: "'sha256-<base64>'".
struct CspHash {
  CspHashKind kind = CspHashKind::script;
  std::string_view source;
};

// The program's own interface files, by path with a leading "/". Read-only and safe to use
// from any thread at once.
class InterfaceAssets {
 public:
  virtual ~InterfaceAssets() = default;
  // Called once when the application starts.
  virtual void setup() {}
  // The file's uncompressed bytes; nullopt when absent or unreadable.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view path) const = 0;
  // Every stored entry: its path and its stored (compressed) bytes.
  virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const = 0;
  // The hashes a page's policy names: the global script hashes, then the page's own.
  virtual std::vector<CspHash> csp_hashes(std::string_view page_path) const = 0;
};

enum class InterfacePattern { plain, isolation };

inline constexpr std::size_t kDefaultWindowIconSide = 16;
inline constexpr std::size_t kDefaultWindowIconBytes = kDefaultWindowIconSide * kDefaultWindowIconSide * 4;

// Everything the framework needs, in the order its application builder takes it.
struct ApplicationContext {
  ApplicationConfiguration config;
  std::unique_ptr<InterfaceAssets> assets;
  // 16 x 16 RGBA, rows from the top; borrowed constant data.
  std::span<const std::uint8_t> default_window_icon;
  std::optional<std::vector<std::uint8_t>> app_icon;
  PackageInformation package_info;
  InterfacePattern pattern = InterfacePattern::plain;
  std::shared_ptr<const InterfacePermissionAuthority> authority;
  std::optional<std::string> global_scripts;  // none: no global script object in pages
};

}  // namespace quillory::framework
