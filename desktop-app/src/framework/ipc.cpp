#include "framework/ipc.h"

#include <glib.h>

#include "common/base64.h"
#include "framework/app_origin.h"

namespace quillory::framework {

namespace detail {
extern const std::string_view kPageBridgeScript;
extern const std::string_view kBridgeWorldScript;
}

namespace {

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void replace_all(std::string& text, std::string_view token, std::string_view value) {
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size())) {
    text.replace(at, token.size(), value);
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 unit of a "\uXXXX" escape at `at`, or -1.
long escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    int digit = hex_digit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

enum class Normalised { ok, too_deep };

// Copies the JSON text of a message, replacing escapes of lone surrogates (a script's texts are
// UTF-16 and may hold them; JSON with them cannot be read) with U+FFFD, and checks the nesting
// of the message before the parser has to hold it.
Normalised normalise_message_text(std::string_view text, std::size_t depth_limit, std::string& out) {
  out.clear();
  out.reserve(text.size());
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (!in_string) {
      if (c == '"') {
        in_string = true;
      } else if (c == '[' || c == '{') {
        if (++depth > depth_limit) return Normalised::too_deep;
      } else if ((c == ']' || c == '}') && depth > 0) {
        --depth;
      }
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    long unit = escaped_unit(text, i);
    if (unit < 0xD800 || unit > 0xDFFF) {
      // Any other escape (a malformed one is left for the parser to refuse).
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    long next = unit <= 0xDBFF ? escaped_unit(text, i + 6) : -1;
    if (next >= 0xDC00 && next <= 0xDFFF) {
      out.append(text.substr(i, 12));
      i += 12;
    } else {
      out.append("\\ufffd");
      i += 6;
    }
  }
  return Normalised::ok;
}

}  // namespace

std::string log_safe_text(std::string_view text) {
  constexpr std::size_t kKept = 300;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < kKept; ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      out.push_back(static_cast<char>(byte));
    } else {
      out.append("\\x").push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xf]);
    }
  }
  if (text.size() > kKept) out.append("...");
  return out;
}

common::Result<InvokeMessage> parse_invoke_message(std::string_view raw_text) {
  // The message object itself is one level above its arguments.
  std::string text;
  if (normalise_message_text(raw_text, kArgumentNestingLimit + 1, text) == Normalised::too_deep) {
    return common::fail("ipc_message_invalid", "nesting");
  }
  // The text is the serialised form of a script value, which cannot repeat a key.
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded()) return common::fail("ipc_message_invalid", "not JSON");
  if (!message.is_object()) return common::fail("ipc_message_invalid", "not an object");
  auto key = message.find("key");
  auto command = message.find("cmd");
  if (key == message.end() || !key->is_string()) return common::fail("ipc_message_invalid", "key");
  if (command == message.end() || !command->is_string()) return common::fail("ipc_message_invalid", "cmd");
  auto args = message.find("args");
  auto bytes = message.find("bytes");
  if ((args == message.end()) == (bytes == message.end()) || message.size() != 3) {
    return common::fail("ipc_message_invalid", "members");
  }
  InvokeMessage out;
  out.key = key->get<std::string>();
  out.command = command->get<std::string>();
  if (args != message.end()) {
    out.body.value = *args;
  } else {
    if (!bytes->is_string()) return common::fail("ipc_message_invalid", "bytes");
    auto decoded = common::base64_decode(bytes->get_ref<const std::string&>());
    if (!decoded) return common::fail("ipc_message_invalid", "bytes");
    out.body.value = std::move(*decoded);
  }
  return out;
}

std::string origin_of_url(std::string_view url) {
  std::string owned(url);
  GUri* uri = g_uri_parse(owned.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return {};
  std::string origin;
  const char* host = g_uri_get_host(uri);
  if (host != nullptr && *host != '\0') {
    origin = lower(g_uri_get_scheme(uri)) + "://" + lower(host);
    if (int port = g_uri_get_port(uri); port >= 0) origin += ":" + std::to_string(port);
  }
  g_uri_unref(uri);
  return origin;
}

bool is_app_origin_url(std::string_view url) { return !url.empty() && origin_of_url(url) == kAppOrigin; }

bool navigation_allowed(ViewKind kind, std::string_view target_url) {
  if (kind == ViewKind::external) return true;
  std::string lowered = lower(target_url);
  if (lowered == "about:blank" || lowered == "about:srcdoc") return true;
  if (lowered.starts_with("blob:")) return is_app_origin_url(target_url.substr(5));
  return is_app_origin_url(target_url);
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string answer_ok_envelope(std::string_view json_text_value) {
  std::string out = "{\"ok\":";
  out.append(json_text_value).append("}");
  return out;
}

std::string answer_error_envelope(std::string_view text) {
  return json_text(nlohmann::json{{"error", std::string(text)}});
}

std::string event_delivery_script(std::string_view hook, std::string_view event, const nlohmann::json& payload) {
  std::string hook_text = json_text(std::string(hook));
  std::string script = "(function(){var h=window[";
  script.append(hook_text)
      .append("];if(typeof h==='function')h(")
      .append(json_text(std::string(event)))
      .append(",")
      .append(json_text(payload))
      .append(");})();");
  return script;
}

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start <= uri_list.size()) {
    std::size_t end = uri_list.find('\n', start);
    if (end == std::string_view::npos) end = uri_list.size();
    std::string line(uri_list.substr(start, end - start));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0')) line.pop_back();
    if (!line.empty() && line.front() != '#') {
      char* path = g_filename_from_uri(line.c_str(), nullptr, nullptr);
      if (path != nullptr) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    start = end + 1;
  }
  return paths;
}

namespace {

std::string bridge_with_values(std::string script, const PageBridgeValues& values) {
  // The events that carry calls and answers between the two parts; named after this run's
  // hidden hook so a page cannot count on them.
  std::string hook(values.hook);
  replace_all(script, "__QL_ORIGIN__", json_text(std::string(kAppOrigin)));
  replace_all(script, "__QL_HANDLER__", json_text(std::string(kInvokeHandlerName)));
  replace_all(script, "__QL_KEY__", json_text(std::string(values.key)));
  replace_all(script, "__QL_HOOK__", json_text(hook));
  replace_all(script, "__QL_CALL_EVENT__", json_text(hook + ":call"));
  replace_all(script, "__QL_ANSWER_EVENT__", json_text(hook + ":answer"));
  replace_all(script, "__QL_WINDOW_LABEL__", json_text(std::string(values.window_label)));
  replace_all(script, "__QL_WEBVIEW_LABEL__", json_text(std::string(values.webview_label)));
  replace_all(script, "__QL_DRAG_ATTRIBUTE__", json_text(std::string(kDragRegionAttribute)));
  replace_all(script, "__QL_GLOBAL__", json_text(std::string(kInternalsGlobal)));
  return script;
}

}  // namespace

std::string page_bridge_script(const PageBridgeValues& values) {
  PageBridgeValues without_key = values;
  without_key.key = {};
  return bridge_with_values(std::string(detail::kPageBridgeScript), without_key);
}

std::string bridge_world_script(const PageBridgeValues& values) {
  return bridge_with_values(std::string(detail::kBridgeWorldScript), values);
}

}  // namespace quillory::framework
