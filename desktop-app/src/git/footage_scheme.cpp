#include "git/footage_scheme.h"

#include <optional>

#include "common/text.h"

namespace quillory::git {

namespace {

framework::UriSchemeResponse status_response(std::string_view allowed_origin, int status) {
  framework::UriSchemeResponse response;
  response.status = status;
  response.mime_type = "text/plain";
  response.headers = {{"Access-Control-Allow-Origin", std::string(allowed_origin)},
                      {"Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges"},
                      {"Cache-Control", "no-store"}};
  return response;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  if (!common::is_valid_utf8(out)) return std::nullopt;
  return out;
}

bool has_parent_component(std::string_view path) {
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(at, end - at) == "..") return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

framework::UriSchemeResponse serve_footage_request(const framework::UriSchemeRequest& request,
                                                   std::string_view allowed_origin) {
  if (request.method == "OPTIONS") {
    framework::UriSchemeResponse response = status_response(allowed_origin, 204);
    response.headers.emplace_back("Access-Control-Allow-Methods", "GET, HEAD");
    response.headers.emplace_back("Access-Control-Allow-Headers", "Range");
    return response;
  }
  if (request.method != "GET" && request.method != "HEAD") return status_response(allowed_origin, 405);

  std::string_view path = request.path;
  if (path.empty()) path = "/";
  if (!path.starts_with('/')) return status_response(allowed_origin, 400);
  path.remove_prefix(1);
  auto decoded = percent_decode(path);
  if (!decoded || !decoded->starts_with('/') || has_parent_component(*decoded)) {
    return status_response(allowed_origin, 400);
  }
  // Nothing is on the allow list.
  return status_response(allowed_origin, 403);
}

}  // namespace quillory::git
