#pragma once
// How a request for a page or file of the program's own origin is answered from its interface
// files: path clean-up, fallbacks ending at the shell document, MIME types and the pages'
// Content-Security-Policy.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/context.h"

namespace quillory::framework {

struct ResolvedAsset {
  std::string path;  // the table key that answered ("/index.html")
  std::vector<std::uint8_t> bytes;
  std::string mime_type;
  std::optional<std::string> content_security_policy;  // HTML answers only
};

using AssetLog = std::function<void(std::string_view line)>;

// Decodes %XX escapes; a '%' not followed by two hex digits is kept as it stands.
std::string percent_decode(std::string_view text);

// The MIME type for a path's extension (case-insensitive); "text/html" for HTML,
// "application/octet-stream" for anything unknown.
std::string_view mime_type_for_path(std::string_view path);

// The policy an HTML page of the program's own origin is served with: the configured policy
// or the framework's baseline (scripts from the origin and the given hashes only, frames from
// the origin only, no plug-in objects, base URI fixed), with the script hashes added.
std::string build_content_security_policy(const std::optional<std::string>& configured,
                                          std::span<const CspHash> hashes);

// Answers `request_path` (as it appears in the URL, still percent-encoded): a trailing "/" is
// dropped and the path decoded; "" means "index.html"; the lookup tries the path, then
// path + ".html", path + "/index.html" and at last "index.html", logging each miss.
// nullopt only when even the shell document is missing or unreadable.
std::optional<ResolvedAsset> resolve_asset(const InterfaceAssets& assets, std::string_view request_path,
                                           const std::optional<std::string>& configured_csp,
                                           const AssetLog& log = {});

}  // namespace quillory::framework
