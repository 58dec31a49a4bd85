#include "framework/asset_resolver.h"

#include <array>
#include <utility>

#include "framework/ipc.h"

namespace quillory::framework {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kMimeTypes{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"md", "text/markdown"},
    {"txt", "text/plain"},
    {"ico", "image/vnd.microsoft.icon"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"woff2", "font/woff2"},
    {"woff", "font/woff"},
    {"ttf", "font/ttf"},
    {"wasm", "application/wasm"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
}};

// The baseline policy: the directives that decide which code runs and what may be framed.
constexpr std::string_view kBaselinePolicy =
    "script-src 'self' 'wasm-unsafe-eval'; frame-src 'self'; object-src 'none'; base-uri 'self'";

std::optional<ResolvedAsset> lookup(const InterfaceAssets& assets, const std::string& key,
                                    const std::optional<std::string>& configured_csp) {
  auto bytes = assets.get(key);
  if (!bytes) return std::nullopt;
  ResolvedAsset asset;
  asset.path = key;
  asset.bytes = std::move(*bytes);
  asset.mime_type = std::string(mime_type_for_path(key));
  if (asset.mime_type == "text/html") {
    auto hashes = assets.csp_hashes(key);
    asset.content_security_policy = build_content_security_policy(configured_csp, hashes);
  }
  return asset;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string_view mime_type_for_path(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string extension;
  for (char c : name.substr(dot + 1)) extension.push_back(ascii_lower(c));
  for (const auto& [known, type] : kMimeTypes) {
    if (known == extension) return type;
  }
  return "application/octet-stream";
}

std::string build_content_security_policy(const std::optional<std::string>& configured,
                                          std::span<const CspHash> hashes) {
  std::string policy = configured && !configured->empty() ? *configured : std::string(kBaselinePolicy);
  std::string sources;
  for (const CspHash& hash : hashes) {
    if (hash.kind != CspHashKind::script) continue;
    sources.push_back(' ');
    sources.append(hash.source);
  }
  if (sources.empty()) return policy;
  constexpr std::string_view directive = "script-src";
  std::size_t at = policy.find(directive);
  if (at == std::string::npos) {
    return policy + "; script-src 'self'" + sources;
  }
  std::size_t end = policy.find(';', at);
  if (end == std::string::npos) end = policy.size();
  policy.insert(end, sources);
  return policy;
}

std::optional<ResolvedAsset> resolve_asset(const InterfaceAssets& assets, std::string_view request_path,
                                           const std::optional<std::string>& configured_csp,
                                           const AssetLog& log) {
  std::string_view raw = request_path;
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty()) {
    path = "index.html";
  } else if (path.starts_with('/')) {
    path.erase(0, 1);
  }

  const std::string candidates[] = {
      "/" + path,
      "/" + path + ".html",
      "/" + path + "/index.html",
      "/index.html",
  };
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    if (auto asset = lookup(assets, candidates[i], configured_csp)) return asset;
    if (log) {
      // The path comes from the page (decoded): it may hold anything, line breaks included.
      std::string line = "asset_not_found:path=" + log_safe_text(candidates[i]);
      if (i + 1 < std::size(candidates)) line += " next=" + log_safe_text(candidates[i + 1]);
      log(line);
    }
  }
  return std::nullopt;
}

}  // namespace quillory::framework
