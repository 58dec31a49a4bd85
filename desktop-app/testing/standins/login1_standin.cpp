// Test-only stand-in of logind's sleep inhibitors on a private bus. It owns
// org.freedesktop.login1, answers Manager.Inhibit with one end of a pipe and watches the other
// end; each event is appended to the record file as one line:
//   inhibit <n> <what> <who> <mode>
//   released <n>
// Usage: login1_standin <bus address> <record file>. It says "ready" once it owns the name.

#include <fcntl.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>

namespace {

const char* g_record_path = nullptr;
int g_next_number = 1;

void record(const std::string& line) {
  FILE* file = std::fopen(g_record_path, "a");
  if (file == nullptr) return;
  std::fputs((line + "\n").c_str(), file);
  std::fclose(file);
}

constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.login1.Manager'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='h' direction='out'/></method>"
    "</interface></node>";

gboolean on_end_closed(gint fd, GIOCondition, gpointer data) {
  char byte = 0;
  const ssize_t got = read(fd, &byte, 1);
  if (got > 0) return G_SOURCE_CONTINUE;
  record("released " + std::to_string(GPOINTER_TO_INT(data)));
  close(fd);
  return G_SOURCE_REMOVE;
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::string(method) != "Inhibit") {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    return;
  }
  const gchar* what = nullptr;
  const gchar* who = nullptr;
  const gchar* why = nullptr;
  const gchar* mode = nullptr;
  g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "pipe");
    return;
  }
  const int number = g_next_number++;
  record("inhibit " + std::to_string(number) + " " + what + " " + who + " " + mode);
  GUnixFDList* list = g_unix_fd_list_new();
  const gint index = g_unix_fd_list_append(list, ends[1], nullptr);
  close(ends[1]);
  g_unix_fd_add(ends[0], static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_end_closed,
                GINT_TO_POINTER(number));
  g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index), list);
  g_object_unref(list);
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
}

void on_name_lost(GDBusConnection*, const gchar*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  g_record_path = argv[2];
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      argv[1],
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "login1_standin: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/login1", info->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name_on_connection(bus, "org.freedesktop.login1", G_BUS_NAME_OWNER_FLAGS_NONE, on_name_acquired,
                               on_name_lost, loop, nullptr);
  g_main_loop_run(loop);
  return 0;
}
