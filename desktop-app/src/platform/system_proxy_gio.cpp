#include "platform/system_proxy.h"

#include <gio/gio.h>

namespace quillory::platform {

namespace {

// A settings object only for a schema that is installed: GSettings aborts on a missing one.
GSettings* open_settings(const char* schema_id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, schema_id, TRUE);
  if (schema == nullptr) return nullptr;
  g_settings_schema_unref(schema);
  return g_settings_new(schema_id);
}

std::optional<std::string> host_port(const char* schema_id) {
  GSettings* settings = open_settings(schema_id);
  if (settings == nullptr) return std::nullopt;
  gchar* host = g_settings_get_string(settings, "host");
  const gint port = g_settings_get_int(settings, "port");
  std::optional<std::string> out;
  if (host != nullptr && host[0] != '\0' && port > 0) out = std::string(host) + ":" + std::to_string(port);
  g_free(host);
  g_object_unref(settings);
  return out;
}

}  // namespace

std::optional<SessionProxySettings> read_session_proxy_settings() {
  GSettings* settings = open_settings("org.gnome.system.proxy");
  if (settings == nullptr) return std::nullopt;
  SessionProxySettings out;
  gchar* mode = g_settings_get_string(settings, "mode");
  out.manual = mode != nullptr && std::string(mode) == "manual";
  g_free(mode);
  gchar** ignore = g_settings_get_strv(settings, "ignore-hosts");
  std::string bypass;
  for (gchar** entry = ignore; entry != nullptr && *entry != nullptr; ++entry) {
    bypass += (bypass.empty() ? "" : ";") + std::string(*entry);
  }
  g_strfreev(ignore);
  g_object_unref(settings);
  if (!bypass.empty()) out.bypass = bypass;
  const auto https = host_port("org.gnome.system.proxy.https");
  const auto http = host_port("org.gnome.system.proxy.http");
  std::string server;
  if (https) server = "https=" + *https;
  if (http) server += (server.empty() ? "" : ";") + ("http=" + *http);
  if (!server.empty()) out.server = server;
  return out;
}

}  // namespace quillory::platform
