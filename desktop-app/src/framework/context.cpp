#include "framework/context.h"

#include <glib.h>

#include <charconv>

namespace quillory::framework {

namespace {

std::optional<std::uint64_t> parse_version_number(std::string_view part) {
  if (part.empty() || (part.size() > 1 && part[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

bool valid_identifiers(std::string_view text) {
  // Dot-separated non-empty identifiers of [0-9A-Za-z-].
  if (text.empty()) return false;
  std::size_t run = 0;
  for (char c : text) {
    if (c == '.') {
      if (run == 0) return false;
      run = 0;
    } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-') {
      ++run;
    } else {
      return false;
    }
  }
  return run > 0;
}

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

}  // namespace

common::Result<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  auto invalid = [&] { return common::fail("semantic_version_invalid", text); };
  SemanticVersion version;
  std::string_view core = text;
  if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(version.build)) return invalid();
    core = core.substr(0, plus);
  }
  if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    if (!valid_identifiers(version.pre_release)) return invalid();
    core = core.substr(0, dash);
  }
  std::size_t first = core.find('.');
  std::size_t second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (second == std::string_view::npos || core.find('.', second + 1) != std::string_view::npos) {
    return invalid();
  }
  auto major = parse_version_number(core.substr(0, first));
  auto minor = parse_version_number(core.substr(first + 1, second - first - 1));
  auto patch = parse_version_number(core.substr(second + 1));
  if (!major || !minor || !patch) return invalid();
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::string SemanticVersion::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

common::Result<ParsedUrl> ParsedUrl::parse(std::string_view text) {
  std::string owned(text);
  GError* error = nullptr;
  GUri* uri = g_uri_parse(owned.c_str(), G_URI_FLAGS_NONE, &error);
  if (uri == nullptr) {
    g_clear_error(&error);
    return common::fail("url_invalid", text);
  }
  ParsedUrl url;
  const char* host = g_uri_get_host(uri);
  if (host == nullptr || *host == '\0') {
    g_uri_unref(uri);
    return common::fail("url_invalid", text);
  }
  char* scheme = g_ascii_strdown(g_uri_get_scheme(uri), -1);
  char* lower_host = g_ascii_strdown(host, -1);
  url.scheme = scheme;
  url.host = lower_host;
  g_free(scheme);
  g_free(lower_host);
  url.port = g_uri_get_port(uri);
  url.path = g_uri_get_path(uri);
  if (url.path.empty()) url.path = "/";
  char* normalised = g_uri_to_string(uri);
  url.text = normalised;
  g_free(normalised);
  g_uri_unref(uri);
  return url;
}

std::optional<RgbaColor> RgbaColor::parse(std::string_view text) {
  if (!text.starts_with('#') || (text.size() != 7 && text.size() != 9)) return std::nullopt;
  std::uint8_t parts[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i * 2 + 1 < text.size(); ++i) {
    auto high = hex_digit(text[1 + i * 2]);
    auto low = hex_digit(text[2 + i * 2]);
    if (!high || !low) return std::nullopt;
    parts[i] = static_cast<std::uint8_t>(*high * 16 + *low);
  }
  return RgbaColor{parts[0], parts[1], parts[2], parts[3]};
}

const WindowConfig* ApplicationConfiguration::window(std::string_view label) const {
  for (const WindowConfig& entry : app.windows) {
    if (entry.label == label) return &entry;
  }
  return nullptr;
}

std::vector<std::string> ApplicationConfiguration::deep_link_schemes() const {
  std::vector<std::string> schemes;
  auto plugin = plugins.find("deep-link");
  if (plugin == plugins.end() || !plugin->second.is_object()) return schemes;
  auto desktop = plugin->second.find("desktop");
  if (desktop == plugin->second.end() || !desktop->is_object()) return schemes;
  auto list = desktop->find("schemes");
  if (list == desktop->end() || !list->is_array()) return schemes;
  for (const auto& scheme : *list) {
    if (scheme.is_string()) schemes.push_back(scheme.get<std::string>());
  }
  return schemes;
}

}  // namespace quillory::framework
