#include "platform/network_cost.h"

#include <gio/gio.h>

namespace quillory::platform {

namespace {

// NetworkManager's NMMetered values.
constexpr guint32 kMeteredYes = 1;
constexpr guint32 kMeteredNo = 2;
constexpr guint32 kMeteredGuessYes = 3;
constexpr guint32 kMeteredGuessNo = 4;
constexpr gint kCallTimeoutMs = 2000;

}  // namespace

NetworkCost query_network_cost() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return NetworkCost::unknown;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager", "org.freedesktop.DBus.Properties",
      "Get", g_variant_new("(ss)", "org.freedesktop.NetworkManager", "Metered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return NetworkCost::unknown;
  }
  NetworkCost cost = NetworkCost::unknown;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    const guint32 metered = g_variant_get_uint32(value);
    if (metered == kMeteredYes || metered == kMeteredGuessYes) cost = NetworkCost::metered;
    if (metered == kMeteredNo || metered == kMeteredGuessNo) cost = NetworkCost::unmetered;
  }
  if (value != nullptr) g_variant_unref(value);
  g_variant_unref(reply);
  return cost;
}

}  // namespace quillory::platform
