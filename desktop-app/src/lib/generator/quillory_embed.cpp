// Build tool: turns the configuration documents and the interface's web export into C++
// constant data.
//
//   quillory_embed config --base FILE --overlay FILE --version X.Y.Z --out FILE.cpp
//   quillory_embed assets --dist DIR --shell FILE --symbol NAME --out FILE.cpp
//
// `config` applies the overlay to the base document as a JSON merge patch, checks the result
// (schema, known members, the version equal to the project's) and writes the values.
// `assets` compresses every file of DIR into one brotli stream (or the shell document alone
// when DIR holds no index.html) and writes the path table with the pages' script hashes.

#include <brotli/encode.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base64.h"
#include "common/digest.h"
#include "common/json.h"
#include "framework/context.h"

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr std::string_view kSchema = "quillory-framework-config/2";

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "quillory_embed: " << message << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_if_changed(const fs::path& path, const std::string& text) {
  std::error_code error;
  if (fs::exists(path, error) && read_file(path) == text) return;
  fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) fail("cannot write " + path.string());
}

// A C++ string literal of arbitrary bytes, split into lines.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  std::size_t line = 0;
  for (unsigned char c : bytes) {
    if (line >= 100) {
      out += "\"\n    \"";
      line = 0;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      line += 2;
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
      ++line;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\%03o", c);
      out += escaped;
      line += 4;
    }
  }
  out += "\"";
  return out;
}

std::string sv(std::string_view text) { return "std::string_view(" + literal(text) + ", " + std::to_string(text.size()) + ")"; }

// --- config ---------------------------------------------------------------------------------

const Json& member(const Json& object, const char* key, const char* where) {
  if (!object.is_object() || !object.contains(key)) fail(std::string(where) + ": missing member " + key);
  return object.at(key);
}

std::string text_member(const Json& object, const char* key, const char* where) {
  const Json& value = member(object, key, where);
  if (!value.is_string()) fail(std::string(where) + ": " + key + " must be text");
  return value.get<std::string>();
}

std::vector<std::string> text_list(const Json& value, const char* where) {
  if (!value.is_array()) fail(std::string(where) + " must be a list of text");
  std::vector<std::string> out;
  for (const Json& item : value) {
    if (!item.is_string()) fail(std::string(where) + " must be a list of text");
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::string span_of(const std::string& name, const std::vector<std::string>& items, std::string& definitions) {
  if (items.empty()) return "std::span<const std::string_view>()";
  definitions += "constexpr std::string_view " + name + "[] = {";
  for (const std::string& item : items) definitions += sv(item) + ", ";
  definitions += "};\n";
  return "std::span<const std::string_view>(" + name + ")";
}

void check_known(const Json& object, const std::set<std::string>& known, const std::string& where) {
  for (const auto& [key, value] : object.items()) {
    if (!known.contains(key)) fail(where + ": unknown member " + key);
  }
}

std::string window_statements(const Json& window, std::size_t index) {
  const std::string where = "app.windows[" + std::to_string(index) + "]";
  if (!window.is_object()) fail(where + " must be an object");
  static const std::set<std::string> known = {
      "label", "create", "url", "title", "width", "height", "minWidth", "minHeight", "maxWidth", "maxHeight", "x", "y",
      "center", "resizable", "maximizable", "minimizable", "closable", "decorations", "shadow", "visible", "focus",
      "focusable", "fullscreen", "maximized", "transparent", "alwaysOnTop", "alwaysOnBottom", "visibleOnAllWorkspaces",
      "contentProtected", "skipTaskbar", "backgroundColor", "theme", "titleBarStyle", "hiddenTitle",
      "windowButtonPosition", "additionalBrowserArgs", "dragDropEnabled", "zoomHotkeysEnabled",
      "browserExtensionsEnabled", "incognito", "useHttpsScheme", "javascriptDisabled", "allowLinkPreview", "devtools",
      "userAgent", "proxyUrl", "parent", "windowClassname", "tabbingIdentifier"};
  check_known(window, known, where);
  std::string out = "  {\n    framework::WindowConfig w;\n";
  auto text = [&](const char* key, const char* field) {
    if (!window.contains(key)) return;
    if (!window[key].is_string()) fail(where + "." + key + " must be text");
    out += "    w." + std::string(field) + " = std::string(" + sv(window[key].get<std::string>()) + ");\n";
  };
  auto number = [&](const char* key, const char* field) {
    if (!window.contains(key)) return;
    if (!window[key].is_number()) fail(where + "." + key + " must be a number");
    out += "    w." + std::string(field) + " = " + std::to_string(window[key].get<double>()) + ";\n";
  };
  auto flag = [&](const char* key, const char* field, bool inverted = false) {
    if (!window.contains(key)) return;
    if (!window[key].is_boolean()) fail(where + "." + key + " must be true or false");
    bool value = window[key].get<bool>() != inverted;
    out += "    w." + std::string(field) + " = " + (value ? "true" : "false") + ";\n";
  };
  text("label", "label");
  flag("create", "create");
  if (window.contains("url")) {
    if (!window["url"].is_string()) fail(where + ".url must be text");
    std::string url = window["url"].get<std::string>();
    bool external = url.starts_with("http://") || url.starts_with("https://");
    out += std::string("    w.url = framework::WindowUrl{framework::WindowUrlKind::") + (external ? "external" : "app") +
           ", std::string(" + sv(url) + ")};\n";
  }
  text("title", "title");
  number("width", "width");
  number("height", "height");
  number("minWidth", "min_width");
  number("minHeight", "min_height");
  number("maxWidth", "max_width");
  number("maxHeight", "max_height");
  number("x", "x");
  number("y", "y");
  flag("center", "center");
  flag("resizable", "resizable");
  flag("maximizable", "maximizable");
  flag("minimizable", "minimizable");
  flag("closable", "closable");
  flag("decorations", "decorations");
  flag("shadow", "shadow");
  flag("visible", "visible");
  flag("focus", "focus");
  flag("focusable", "focusable");
  flag("fullscreen", "fullscreen");
  flag("maximized", "maximized");
  flag("transparent", "transparent");
  flag("alwaysOnTop", "always_on_top");
  flag("alwaysOnBottom", "always_on_bottom");
  flag("visibleOnAllWorkspaces", "visible_on_all_workspaces");
  flag("contentProtected", "content_protected");
  flag("skipTaskbar", "skip_taskbar");
  if (window.contains("backgroundColor")) {
    std::string color = text_member(window, "backgroundColor", where.c_str());
    if (!quillory::framework::RgbaColor::parse(color)) fail(where + ".backgroundColor must be #rrggbb or #rrggbbaa");
    out += "    w.background_color = framework::RgbaColor::parse(" + sv(color) + ");\n";
  }
  text("theme", "theme");
  if (window.contains("titleBarStyle")) {
    std::string style = text_member(window, "titleBarStyle", where.c_str());
    if (style != "visible" && style != "transparent" && style != "overlay") fail(where + ".titleBarStyle unknown");
    out += "    w.title_bar_style = framework::TitleBarStyle::" + style + ";\n";
  }
  flag("hiddenTitle", "hidden_title");
  if (window.contains("windowButtonPosition")) {
    const Json& point = window["windowButtonPosition"];
    if (!point.is_object() || !point.contains("x") || !point.contains("y") || !point["x"].is_number() ||
        !point["y"].is_number()) {
      fail(where + ".windowButtonPosition must be {x, y}");
    }
    out += "    w.window_button_position = framework::LogicalPoint{" + std::to_string(point["x"].get<double>()) + ", " +
           std::to_string(point["y"].get<double>()) + "};\n";
  }
  text("additionalBrowserArgs", "additional_browser_args");
  flag("dragDropEnabled", "drag_drop_enabled");
  flag("zoomHotkeysEnabled", "zoom_hotkeys_enabled");
  flag("browserExtensionsEnabled", "browser_extensions_enabled");
  flag("incognito", "incognito");
  flag("useHttpsScheme", "use_https_scheme");
  flag("javascriptDisabled", "javascript_enabled", true);
  flag("allowLinkPreview", "allow_link_preview");
  if (window.contains("devtools")) {
    if (!window["devtools"].is_boolean()) fail(where + ".devtools must be true or false");
    out += std::string("    w.devtools = ") + (window["devtools"].get<bool>() ? "true" : "false") + ";\n";
  }
  text("userAgent", "user_agent");
  text("proxyUrl", "proxy_url");
  text("parent", "parent");
  text("windowClassname", "window_classname");
  text("tabbingIdentifier", "tabbing_identifier");
  out += "    windows.push_back(std::move(w));\n  }\n";
  return out;
}

int run_config(const std::map<std::string, std::string>& options) {
  std::string base_text = read_file(options.at("--base"));
  std::string overlay_text = read_file(options.at("--overlay"));
  auto base = quillory::common::parse_json_strict(base_text);
  auto overlay = quillory::common::parse_json_strict(overlay_text);
  if (!base) fail("base document: " + base.error().text());
  if (!overlay) fail("overlay document: " + overlay.error().text());
  for (const Json* document : {&*base, &*overlay}) {
    if (!document->is_object() || document->value("$schema", std::string()) != kSchema) {
      fail("each document must name the schema " + std::string(kSchema));
    }
  }
  Json merged = *base;
  merged.merge_patch(*overlay);
  check_known(merged, {"$schema", "productName", "version", "identifier", "build", "app", "plugins", "bundle"},
              "configuration");

  std::string version = text_member(merged, "version", "configuration");
  if (version != options.at("--version")) {
    fail("the configuration's version " + version + " differs from the project version " + options.at("--version"));
  }
  std::string product = text_member(merged, "productName", "configuration");
  std::string identifier = text_member(merged, "identifier", "configuration");
  const Json& build = member(merged, "build", "configuration");
  std::string dev_url = build.contains("devUrl") ? text_member(build, "devUrl", "build") : "";
  std::string frontend = text_member(build, "frontendDist", "build");
  const Json& app = member(merged, "app", "configuration");
  check_known(app, {"windows", "security"}, "app");
  const Json& windows = member(app, "windows", "app");
  if (!windows.is_array() || windows.empty()) fail("app.windows must list at least one window");
  bool has_csp = false;
  std::string csp;
  if (app.contains("security")) {
    const Json& security = app["security"];
    if (security.contains("csp") && !security["csp"].is_null()) {
      if (!security["csp"].is_string()) fail("app.security.csp must be text or null");
      has_csp = true;
      csp = security["csp"].get<std::string>();
    }
  }
  std::vector<std::string> schemes;
  if (merged.contains("plugins") && merged["plugins"].contains("deep-link")) {
    const Json& deep_link = merged["plugins"]["deep-link"];
    schemes = text_list(member(member(deep_link, "desktop", "plugins.deep-link"), "schemes", "plugins.deep-link.desktop"),
                        "plugins.deep-link.desktop.schemes");
  }
  const Json& bundle = member(merged, "bundle", "configuration");
  bool active = bundle.value("active", false);
  std::vector<std::string> targets = bundle.contains("targets") ? text_list(bundle["targets"], "bundle.targets")
                                                                : std::vector<std::string>{};
  std::vector<std::string> icons = bundle.contains("icon") ? text_list(bundle["icon"], "bundle.icon")
                                                           : std::vector<std::string>{};
  std::string publisher = bundle.contains("publisher") ? text_member(bundle, "publisher", "bundle") : product;
  std::string install_mode;
  bool install_silent = true;
  if (bundle.contains("windows") && bundle["windows"].contains("webviewInstallMode")) {
    const Json& mode = bundle["windows"]["webviewInstallMode"];
    install_mode = text_member(mode, "type", "bundle.windows.webviewInstallMode");
    install_silent = mode.value("silent", true);
  }

  std::string definitions;
  std::string out =
      "// Generated by quillory_embed from desktop-app/config. Do not edit.\n"
      "#include \"lib/app_config_data.h\"\n\n#include <string>\n#include <utility>\n\n"
      "namespace quillory::lib::generated {\n\nnamespace {\n";
  std::string schemes_span = span_of("kSchemes", schemes, definitions);
  std::string targets_span = span_of("kTargets", targets, definitions);
  std::string icons_span = span_of("kIcons", icons, definitions);
  out += definitions + "}  // namespace\n\n";
  std::string documents = overlay_text + base_text;
  out += "const std::string_view kConfigurationDocuments = " + sv(documents) + ";\n";
  out += "const std::size_t kOverlayDocumentLength = " + std::to_string(overlay_text.size()) + ";\n";
  out += "const std::string_view kProductName = " + sv(product) + ";\n";
  out += "const std::string_view kVersion = " + sv(version) + ";\n";
  out += "const std::string_view kIdentifier = " + sv(identifier) + ";\n";
  out += "const std::string_view kDevUrl = " + sv(dev_url) + ";\n";
  out += "const std::string_view kFrontendDist = " + sv(frontend) + ";\n";
  out += std::string("const bool kHasCsp = ") + (has_csp ? "true" : "false") + ";\n";
  out += "const std::string_view kCsp = " + sv(csp) + ";\n";
  out += "const std::span<const std::string_view> kDeepLinkSchemes = " + schemes_span + ";\n";
  out += std::string("const bool kBundleActive = ") + (active ? "true" : "false") + ";\n";
  out += "const std::span<const std::string_view> kBundleTargets = " + targets_span + ";\n";
  out += "const std::span<const std::string_view> kBundleIcons = " + icons_span + ";\n";
  out += "const std::string_view kBundlePublisher = " + sv(publisher) + ";\n";
  out += "const std::string_view kWebviewInstallMode = " + sv(install_mode) + ";\n";
  out += std::string("const bool kWebviewInstallSilent = ") + (install_silent ? "true" : "false") + ";\n\n";
  out += "std::vector<framework::WindowConfig> compiled_windows() {\n  std::vector<framework::WindowConfig> windows;\n";
  for (std::size_t i = 0; i < windows.size(); ++i) out += window_statements(windows[i], i);
  out += "  return windows;\n}\n\n}  // namespace quillory::lib::generated\n";
  write_if_changed(options.at("--out"), out);
  return 0;
}

// --- assets ---------------------------------------------------------------------------------

std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    fail("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string hash_source(std::string_view bytes) {
  auto digest = quillory::common::sha256(bytes);
  return "'sha256-" + quillory::common::base64_encode(std::span<const std::uint8_t>(digest)) + "'";
}

// The exact text of every inline script (one without a src attribute) of an HTML page.
std::vector<std::string> inline_scripts(const std::string& html) {
  static const std::regex script(R"(<script\b([^>]*)>([\s\S]*?)</script\s*>)", std::regex::icase);
  static const std::regex source(R"(\bsrc\s*=)", std::regex::icase);
  std::vector<std::string> scripts;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), script); it != std::sregex_iterator(); ++it) {
    if (std::regex_search((*it)[1].str(), source)) continue;
    scripts.push_back((*it)[2].str());
  }
  return scripts;
}

bool ends_with_lower(const std::string& path, std::string_view suffix) {
  if (path.size() < suffix.size()) return false;
  std::string tail = path.substr(path.size() - suffix.size());
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == suffix;
}

int run_assets(const std::map<std::string, std::string>& options) {
  fs::path dist = options.at("--dist");
  std::map<std::string, std::string> files;  // key -> bytes, in byte order of the key
  std::error_code error;
  if (fs::is_regular_file(dist / "index.html", error)) {
    for (auto it = fs::recursive_directory_iterator(dist, error); it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
      std::string key = "/" + fs::relative(it->path(), dist).generic_string();
      files[key] = read_file(it->path());
    }
  } else {
    files["/index.html"] = read_file(options.at("--shell"));
  }

  const std::string symbol = options.at("--symbol");
  std::string out =
      "// Generated by quillory_embed. Do not edit.\n#include \"lib/interface_files.h\"\n\n"
      "namespace quillory::lib::generated {\n\nnamespace {\n\n";
  std::string entries;
  std::vector<std::string> script_hashes;
  std::vector<std::pair<std::string, std::vector<std::string>>> page_hashes;
  std::size_t index = 0;
  for (const auto& [key, bytes] : files) {
    std::string stored = compress(bytes);
    std::string name = "kStored" + std::to_string(index++);
    out += "const unsigned char " + name + "[] = " + literal(stored) + ";\n";
    entries += "    {" + sv(key) + ", std::span<const std::uint8_t>(" + name + ", " + std::to_string(stored.size()) + ")},\n";
    if (ends_with_lower(key, ".js") || ends_with_lower(key, ".mjs")) script_hashes.push_back(hash_source(bytes));
    if (ends_with_lower(key, ".html")) {
      std::vector<std::string> hashes;
      for (const std::string& script : inline_scripts(bytes)) hashes.push_back(hash_source(script));
      if (!hashes.empty()) page_hashes.emplace_back(key, std::move(hashes));
    }
  }
  out += "\nconst InterfaceFileEntry kEntries[] = {\n" + entries + "};\n\n";
  auto hash_array = [&](const std::string& name, const std::vector<std::string>& hashes) {
    if (hashes.empty()) return std::string("std::span<const framework::CspHash>()");
    out += "const framework::CspHash " + name + "[] = {\n";
    for (const std::string& hash : hashes) out += "    {framework::CspHashKind::script, " + sv(hash) + "},\n";
    out += "};\n";
    return "std::span<const framework::CspHash>(" + name + ")";
  };
  std::string global = hash_array("kScriptHashes", script_hashes);
  std::string pages_span = "std::span<const PageHashes>()";
  if (!page_hashes.empty()) {
    std::vector<std::string> spans;
    for (std::size_t i = 0; i < page_hashes.size(); ++i) {
      spans.push_back(hash_array("kPageHashes" + std::to_string(i), page_hashes[i].second));
    }
    out += "const PageHashes kPages[] = {\n";
    for (std::size_t i = 0; i < page_hashes.size(); ++i) {
      out += "    {" + sv(page_hashes[i].first) + ", " + spans[i] + "},\n";
    }
    out += "};\n";
    pages_span = "std::span<const PageHashes>(kPages)";
  }
  out += "\n}  // namespace\n\nextern const InterfaceFileTable " + symbol + ";\nconst InterfaceFileTable " + symbol +
         "{std::span<const InterfaceFileEntry>(kEntries), " + global + ", " + pages_span +
         "};\n\n}  // namespace quillory::lib::generated\n";
  write_if_changed(options.at("--out"), out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) fail("usage: quillory_embed config|assets --option value ...");
  std::string mode = argv[1];
  std::map<std::string, std::string> options;
  for (int i = 2; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  auto need = [&](std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
      if (!options.contains(key)) fail(std::string("missing ") + key);
    }
  };
  if (mode == "config") {
    need({"--base", "--overlay", "--version", "--out"});
    return run_config(options);
  }
  if (mode == "assets") {
    need({"--dist", "--shell", "--symbol", "--out"});
    return run_assets(options);
  }
  fail("unknown mode " + mode);
}
