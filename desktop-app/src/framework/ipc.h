#pragma once
// The pieces of the page <-> native path that decide on text alone: the call message, origins,
// the navigation rule, event names and the scripts that carry answers and events.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "framework/app.h"

namespace quillory::framework {

// The deepest nesting of arrays and objects a call's arguments may have.
inline constexpr std::size_t kArgumentNestingLimit = 64;

// A call as the page posts it: {"key": text, "cmd": text, "args": any} or, for a raw body,
// {"key": text, "cmd": text, "bytes": base64}. Fails with "ipc_message_invalid:<what>"
// ("nesting" for arguments nested deeper than the limit). A lone UTF-16 surrogate in a text
// becomes U+FFFD instead of failing the call.
struct InvokeMessage {
  std::string key;
  std::string command;
  InvokeBody body;
};
common::Result<InvokeMessage> parse_invoke_message(std::string_view json_text);

// Text that a page controls, made safe for one log line: every byte outside printable ASCII
// and the backslash as "\xNN", cut after 300 bytes (marked "...").
std::string log_safe_text(std::string_view text);

// "scheme://host[:port]" of an absolute URL, lower case; "" when it has none (about:, data:).
std::string origin_of_url(std::string_view url);
// Whether the URL belongs to the program's own origin.
bool is_app_origin_url(std::string_view url);

enum class ViewKind {
  app,       // shows the program's own pages: it may never leave the program's origin
  external,  // shows another site; it never receives command rights
};

// Whether a navigation of a view of this kind (main frame or subframe) to `target_url` may go
// ahead. App views stay on the program's origin (plus about:blank, about:srcdoc and blob URLs
// of the origin).
bool navigation_allowed(ViewKind kind, std::string_view target_url);

// Event names: non-empty, letters, digits and "-", "/", ":", "_".
bool valid_event_name(std::string_view name);

// The JSON text the page receives as the answer of a call.
std::string answer_ok_envelope(std::string_view json_text);
std::string answer_error_envelope(std::string_view text);

// Script that hands an event to the page's listeners through the hidden hook `hook`.
std::string event_delivery_script(std::string_view hook, std::string_view event, const nlohmann::json& payload);

// Local file paths of a text/uri-list (file: URIs only; comments and other schemes skipped).
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

struct PageBridgeValues {
  std::string_view key;
  std::string_view hook;
  std::string_view window_label;
  std::string_view webview_label;
};
// The page-side script of the framework with this run's values in place: the part for the
// page's own script world (no key in it) ...
std::string page_bridge_script(const PageBridgeValues& values);
// ... and the part for the bridge's script world, which holds the key and posts the calls.
std::string bridge_world_script(const PageBridgeValues& values);

// The name of the script message handler that carries calls.
inline constexpr std::string_view kInvokeHandlerName = "invoke";
// The script world of the bridge part; the page's scripts never run in it.
inline constexpr std::string_view kBridgeWorldName = "quillory-bridge";

}  // namespace quillory::framework
