#include "platform/sleep_inhibitor.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <string>

namespace quillory::platform {

namespace {

constexpr gint kCallTimeoutMs = 2000;

std::string take_message(GError* error, std::string_view fallback) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : std::string(fallback);
  g_clear_error(&error);
  return text;
}

}  // namespace

std::expected<UniqueFd, std::string> take_sleep_inhibitor(std::string_view who, std::string_view why) {
  GError* error = nullptr;
  // A private connection, closed once the answer is in: the process-wide bus singleton would
  // end the whole program when the bus goes away.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (address == nullptr) return std::unexpected(take_message(error, "no system bus address"));
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (bus == nullptr) return std::unexpected(take_message(error, "system bus unreachable"));

  const std::string who_text(who);
  const std::string why_text(why);
  GUnixFDList* received = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "sleep", who_text.c_str(), why_text.c_str(), "block"), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &received, nullptr, &error);
  std::expected<UniqueFd, std::string> outcome = std::unexpected(std::string("inhibitor descriptor missing"));
  if (reply == nullptr) {
    outcome = std::unexpected(take_message(error, "inhibit refused"));
  } else {
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    if (received != nullptr && index >= 0 && index < g_unix_fd_list_get_length(received)) {
      // The list keeps its own copy; this one is ours (close-on-exec, as every descriptor).
      const gint fd = g_unix_fd_list_get(received, index, &error);
      if (fd >= 0) {
        outcome = UniqueFd(fd);
      } else {
        outcome = std::unexpected(take_message(error, "inhibitor descriptor unreadable"));
      }
    }
    g_variant_unref(reply);
  }
  if (received != nullptr) g_object_unref(received);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return outcome;
}

}  // namespace quillory::platform
