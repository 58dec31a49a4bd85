#pragma once
// The proxy the desktop session is set to: GNOME's proxy settings, where their schema is
// installed.

#include <optional>
#include <string>

namespace quillory::platform {

struct SessionProxySettings {
  bool manual = false;                // the mode is "manual"
  std::optional<std::string> server;  // "host:port", or "https=host:port;http=host:port"
  std::optional<std::string> bypass;  // the ignore-hosts list joined with ";"
};

// None when the schema is not installed.
std::optional<SessionProxySettings> read_session_proxy_settings();

}  // namespace quillory::platform
