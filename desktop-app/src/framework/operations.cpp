// The framework's own operations that pages call as "plugin:<module>|<operation>" once the
// permission check has passed. An allowed operation this platform does not provide is
// answered "Command <name> not found".

#include <glib.h>

#include <cmath>
#include <limits>

#include "framework/app_origin.h"
#include "framework/detail/app_core.h"
#include "framework/dialogs.h"
#include "framework/quillory_version.h"

namespace quillory::framework::detail {

namespace {

using Json = nlohmann::json;

std::string invalid_args(std::string_view key, const std::string& command, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + command + "`: " + std::string(detail);
}

// A member of a page's arguments, by the same rules as the program's own commands: absent (or
// null) is none, any type other than the one asked for is an error answer, never an exception.
const Json* member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto found = args.find(key);
  if (found == args.end() || found->is_null()) return nullptr;
  return &*found;
}

std::string type_detail(std::string_view expected, const Json& value) {
  return "invalid type: " + std::string(value.type_name()) + ", expected " + std::string(expected);
}

common::Result<std::optional<std::string>> text_arg(const Json& args, std::string_view key, const std::string& command) {
  const Json* value = member(args, key);
  if (value == nullptr) return std::optional<std::string>();
  if (!value->is_string()) return common::fail(invalid_args(key, command, type_detail("a string", *value)));
  return std::optional<std::string>(value->get<std::string>());
}

common::Result<bool> flag_arg(const Json& args, std::string_view key, const std::string& command) {
  const Json* value = member(args, key);
  if (value == nullptr) return false;
  if (!value->is_boolean()) return common::fail(invalid_args(key, command, type_detail("a boolean", *value)));
  return value->get<bool>();
}

// A number that a page sends is checked finite and inside the range of the integer it becomes
// before it is converted.
common::Result<int> whole_number_arg(const Json& args, std::string_view key, const std::string& command) {
  const Json* value = member(args, key);
  if (value == nullptr) return 0;
  if (!value->is_number()) return common::fail(invalid_args(key, command, type_detail("a number", *value)));
  double number = value->get<double>();
  if (!std::isfinite(number) || number < static_cast<double>(std::numeric_limits<int>::min()) ||
      number > static_cast<double>(std::numeric_limits<int>::max())) {
    return common::fail(invalid_args(key, command, "number out of range"));
  }
  return static_cast<int>(number);
}

common::Result<std::vector<std::string>> text_list_arg(const Json& args, std::string_view key,
                                                       const std::string& command) {
  const Json* value = member(args, key);
  std::vector<std::string> out;
  if (value == nullptr) return out;
  if (!value->is_array()) return common::fail(invalid_args(key, command, type_detail("a list of strings", *value)));
  for (const Json& item : *value) {
    if (!item.is_string()) return common::fail(invalid_args(key, command, type_detail("a string", item)));
    out.push_back(item.get<std::string>());
  }
  return out;
}

int scale_of(const ViewState& state) { return gtk_widget_get_scale_factor(state.window); }

Json size_json(std::uint32_t width, std::uint32_t height) { return {{"width", width}, {"height", height}}; }
Json point_json(std::int32_t x, std::int32_t y) { return {{"x", x}, {"y", y}}; }

Json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model != nullptr ? Json(model) : Json(nullptr)},
          {"size", size_json(static_cast<std::uint32_t>(area.width * scale), static_cast<std::uint32_t>(area.height * scale))},
          {"position", point_json(area.x * scale, area.y * scale)},
          {"scaleFactor", scale}};
}

// Window operations and queries on the calling window.
bool window_operation(AppCore& core, ViewState& state, std::string_view operation, const Json& args,
                      InvokeResponder& responder, const std::string& command) {
  GtkWindow* window = GTK_WINDOW(state.window);
  int scale = scale_of(state);
  GdkDisplay* display = gtk_widget_get_display(state.window);
  std::string label = state.label;
  auto later = [&core, label](auto action) {
    // Acting on the window after the answer: the call arrived through its own web view.
    core.post([&core, label, action] {
      if (ViewState* still = core.find_view(label)) action(*still);
    });
  };

  if (operation == "minimize") {
    later([](ViewState& view) { gtk_window_iconify(GTK_WINDOW(view.window)); });
  } else if (operation == "toggle_maximize" || operation == "internal_toggle_maximize") {
    if (operation == "internal_toggle_maximize" && (!state.config.resizable || !state.config.maximizable)) {
      responder.resolve(nullptr);
      return true;
    }
    later([](ViewState& view) {
      if (view.maximized) {
        gtk_window_unmaximize(GTK_WINDOW(view.window));
      } else {
        gtk_window_maximize(GTK_WINDOW(view.window));
      }
    });
  } else if (operation == "close") {
    later([&core](ViewState& view) { (void)core.window_handle(view.label).close(); });
  } else if (operation == "start_dragging") {
    (void)core.window_handle(label).start_dragging();
  } else if (operation == "is_maximized") {
    responder.resolve(state.maximized);
    return true;
  } else if (operation == "is_minimized") {
    responder.resolve(state.minimized);
    return true;
  } else if (operation == "is_fullscreen") {
    responder.resolve(state.fullscreen);
    return true;
  } else if (operation == "is_focused") {
    responder.resolve(static_cast<bool>(gtk_window_is_active(window)));
    return true;
  } else if (operation == "is_visible") {
    responder.resolve(static_cast<bool>(gtk_widget_get_visible(state.window)));
    return true;
  } else if (operation == "is_decorated") {
    responder.resolve(static_cast<bool>(gtk_window_get_decorated(window)));
    return true;
  } else if (operation == "is_resizable") {
    responder.resolve(static_cast<bool>(gtk_window_get_resizable(window)));
    return true;
  } else if (operation == "is_maximizable") {
    responder.resolve(state.config.resizable && state.config.maximizable);
    return true;
  } else if (operation == "is_minimizable") {
    responder.resolve(state.config.minimizable);
    return true;
  } else if (operation == "is_closable") {
    responder.resolve(static_cast<bool>(gtk_window_get_deletable(window)));
    return true;
  } else if (operation == "is_enabled") {
    responder.resolve(static_cast<bool>(gtk_widget_get_sensitive(state.window)));
    return true;
  } else if (operation == "is_always_on_top") {
    responder.resolve(state.config.always_on_top);
    return true;
  } else if (operation == "title") {
    const char* title = gtk_window_get_title(window);
    responder.resolve(title != nullptr ? title : "");
    return true;
  } else if (operation == "inner_size" || operation == "outer_size") {
    gint width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    responder.resolve(size_json(static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)));
    return true;
  } else if (operation == "inner_position" || operation == "outer_position") {
    gint x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    responder.resolve(point_json(x * scale, y * scale));
    return true;
  } else if (operation == "scale_factor") {
    responder.resolve(scale);
    return true;
  } else if (operation == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    responder.resolve(dark ? "dark" : "light");
    return true;
  } else if (operation == "get_all_windows") {
    Json labels = Json::array();
    for (const auto& [name, view] : core.views) labels.push_back(name);
    responder.resolve(labels);
    return true;
  } else if (operation == "cursor_position") {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    gint x = 0, y = 0;
    if (GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr) {
      gdk_device_get_position(pointer, nullptr, &x, &y);
    }
    responder.resolve(point_json(x * scale, y * scale));
    return true;
  } else if (operation == "available_monitors") {
    Json monitors = Json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
    responder.resolve(monitors);
    return true;
  } else if (operation == "primary_monitor") {
    responder.resolve(monitor_json(gdk_display_get_primary_monitor(display)));
    return true;
  } else if (operation == "current_monitor") {
    GdkWindow* native = gtk_widget_get_window(state.window);
    responder.resolve(native != nullptr ? monitor_json(gdk_display_get_monitor_at_window(display, native)) : Json(nullptr));
    return true;
  } else if (operation == "monitor_from_point") {
    auto x = whole_number_arg(args, "x", command);
    auto y = x ? whole_number_arg(args, "y", command) : x;
    if (!y) {
      responder.reject(y.error().text());
      return true;
    }
    responder.resolve(monitor_json(gdk_display_get_monitor_at_point(display, *x, *y)));
    return true;
  } else {
    return false;
  }
  responder.resolve(nullptr);
  return true;
}

bool event_operation(AppCore& core, ViewState& state, std::string_view operation, const Json& args,
                     InvokeResponder& responder, const std::string& command) {
  auto event = text_arg(args, "event", command);
  if (!event || !*event || !valid_event_name(**event)) {
    responder.reject(invalid_args("event", command, "expected an event name"));
    return true;
  }
  const std::string& name = **event;
  const Json* given = member(args, "payload");
  Json payload = given != nullptr ? *given : Json(nullptr);
  if (operation == "listen") {
    state.listened_events.insert(name);
  } else if (operation == "unlisten") {
    state.listened_events.erase(name);
  } else if (operation == "emit") {
    responder.resolve(nullptr);
    core.deliver_event({}, false, name, payload);
    return true;
  } else if (operation == "emit_to") {
    auto target = text_arg(args, "target", command);
    if (!target || !*target) {
      responder.reject(invalid_args("target", command, "expected a label"));
      return true;
    }
    responder.resolve(nullptr);
    core.deliver_event(**target, true, name, payload);
    return true;
  } else {
    return false;
  }
  responder.resolve(nullptr);
  return true;
}

bool app_operation(AppCore& core, std::string_view operation, InvokeResponder& responder) {
  if (operation == "version") {
    responder.resolve(core.context.package_info.version.text());
  } else if (operation == "name") {
    responder.resolve(core.context.package_info.name);
  } else if (operation == "identifier") {
    responder.resolve(core.context.config.identifier);
  } else if (operation == "framework_version") {
    responder.resolve(std::string(kVersion));
  } else if (operation == "bundle_type") {
    // Not installed from an installer package on this platform.
    responder.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

bool webview_operation(AppCore& core, ViewState& state, std::string_view operation, InvokeResponder& responder) {
  if (operation == "get_all_webviews") {
    Json list = Json::array();
    for (const auto& [label, view] : core.views) list.push_back({{"label", label}, {"windowLabel", label}});
    responder.resolve(list);
  } else if (operation == "webview_position") {
    responder.resolve(point_json(0, 0));
  } else if (operation == "webview_size") {
    int scale = scale_of(state);
    GtkAllocation area{};
    gtk_widget_get_allocation(GTK_WIDGET(state.view), &area);
    responder.resolve(size_json(static_cast<std::uint32_t>(area.width * scale), static_cast<std::uint32_t>(area.height * scale)));
  } else if (operation == "internal_toggle_devtools") {
    WebKitSettings* settings = webkit_web_view_get_settings(state.view);
    if (webkit_settings_get_enable_developer_extras(settings)) {
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(state.view);
      if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
        webkit_web_inspector_close(inspector);
      } else {
        webkit_web_inspector_show(inspector);
      }
    }
    responder.resolve(nullptr);
  } else {
    return false;
  }
  return true;
}

std::optional<std::string> well_known_folder(const std::string& name, const AppCore& core) {
  const std::string& id = core.context.config.identifier;
  auto special = [](GUserDirectory which) -> std::optional<std::string> {
    const char* path = g_get_user_special_dir(which);
    return path != nullptr ? std::optional<std::string>(path) : std::nullopt;
  };
  if (name == "home") return std::string(g_get_home_dir());
  if (name == "temp") return std::string(g_get_tmp_dir());
  if (name == "config") return std::string(g_get_user_config_dir());
  if (name == "data" || name == "localData") return std::string(g_get_user_data_dir());
  if (name == "cache") return std::string(g_get_user_cache_dir());
  if (name == "appConfig") return std::string(g_get_user_config_dir()) + "/" + id;
  if (name == "appData" || name == "appLocalData") return std::string(g_get_user_data_dir()) + "/" + id;
  if (name == "appCache") return std::string(g_get_user_cache_dir()) + "/" + id;
  if (name == "appLog") return std::string(g_get_user_data_dir()) + "/" + id + "/logs";
  if (name == "desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (name == "document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "audio") return special(G_USER_DIRECTORY_MUSIC);
  if (name == "picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "video") return special(G_USER_DIRECTORY_VIDEOS);
  return std::nullopt;
}

std::string normalise_path(const std::string& path) {
  if (path.empty()) return ".";
  bool absolute = path.front() == '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out.empty() ? "." : out;
}

bool path_operation(AppCore& core, std::string_view operation, const Json& args, InvokeResponder& responder,
                    const std::string& command) {
  auto path_given = text_arg(args, "path", command);
  if (!path_given) {
    responder.reject(path_given.error().text());
    return true;
  }
  const std::optional<std::string>& path = *path_given;
  auto need_path = [&]() {
    if (!path) responder.reject(invalid_args("path", command, "expected a string"));
    return path.has_value();
  };
  if (operation == "basename") {
    if (!need_path()) return true;
    char* base = g_path_get_basename(path->c_str());
    std::string name = base;
    g_free(base);
    auto ext = text_arg(args, "ext", command);
    if (!ext) {
      responder.reject(ext.error().text());
      return true;
    }
    if (*ext && name.ends_with(**ext)) name.resize(name.size() - (*ext)->size());
    responder.resolve(name);
  } else if (operation == "dirname") {
    if (!need_path()) return true;
    char* parent = g_path_get_dirname(path->c_str());
    responder.resolve(parent);
    g_free(parent);
  } else if (operation == "extname") {
    if (!need_path()) return true;
    char* base = g_path_get_basename(path->c_str());
    std::string name = base;
    g_free(base);
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
      responder.reject("path_extension_missing");
    } else {
      responder.resolve(name.substr(dot + 1));
    }
  } else if (operation == "is_absolute") {
    if (!need_path()) return true;
    responder.resolve(static_cast<bool>(g_path_is_absolute(path->c_str())));
  } else if (operation == "normalize") {
    if (!need_path()) return true;
    responder.resolve(normalise_path(*path));
  } else if (operation == "join" || operation == "resolve") {
    std::string joined = operation == "resolve" ? std::string(core.working_folder) : std::string();
    auto parts = text_list_arg(args, "paths", command);
    if (!parts || member(args, "paths") == nullptr) {
      responder.reject(parts ? invalid_args("paths", command, "expected a list of strings") : parts.error().text());
      return true;
    }
    for (const std::string& text : *parts) {
      if (operation == "resolve" && !text.empty() && text.front() == '/') {
        joined = text;
      } else if (!text.empty()) {
        joined = joined.empty() ? text : joined + "/" + text;
      }
    }
    responder.resolve(normalise_path(joined));
  } else if (operation == "resolve_directory") {
    auto directory = text_arg(args, "directory", command);
    if (!directory) {
      responder.reject(directory.error().text());
      return true;
    }
    auto folder = *directory ? well_known_folder(**directory, core) : std::nullopt;
    if (!folder) {
      responder.reject("path_directory_unknown");
      return true;
    }
    responder.resolve(path ? normalise_path(*folder + "/" + *path) : *folder);
  } else {
    return false;
  }
  return true;
}

common::Result<FileDialogOptions> file_options(const Json& args, const std::string& label, const std::string& command) {
  FileDialogOptions options;
  options.parent_label = label;
  auto title = text_arg(args, "title", command);
  if (!title) return std::unexpected(title.error());
  if (*title) options.title = **title;
  auto path = text_arg(args, "defaultPath", command);
  if (!path) return std::unexpected(path.error());
  if (*path) options.default_path = **path;
  auto directory = flag_arg(args, "directory", command);
  if (!directory) return std::unexpected(directory.error());
  options.directory = *directory;
  auto multiple = flag_arg(args, "multiple", command);
  if (!multiple) return std::unexpected(multiple.error());
  options.multiple = *multiple;
  const Json* filters = member(args, "filters");
  if (filters == nullptr) return options;
  if (!filters->is_array()) return common::fail(invalid_args("filters", command, type_detail("a list", *filters)));
  for (const Json& filter : *filters) {
    if (!filter.is_object()) return common::fail(invalid_args("filters", command, type_detail("an object", filter)));
    FileFilter entry;
    auto name = text_arg(filter, "name", command);
    if (!name) return std::unexpected(name.error());
    entry.name = name->value_or("");
    auto extensions = text_list_arg(filter, "extensions", command);
    if (!extensions) return std::unexpected(extensions.error());
    entry.extensions = std::move(*extensions);
    options.filters.push_back(std::move(entry));
  }
  return options;
}

bool dialog_operation(AppCore& core, ViewState& state, std::string_view operation, const Json& args,
                      InvokeResponder& responder, const std::string& command) {
  if (operation != "confirm" && operation != "open" && operation != "save") return false;
  // Every argument is read here, so a wrong one is answered at once and the dialog task that
  // runs later cannot fail on it.
  std::string label = state.label;
  std::string kind(operation);
  MessageDialogOptions message;
  FileDialogOptions files;
  if (kind == "confirm") {
    auto title = text_arg(args, "title", command);
    auto text = title ? text_arg(args, "message", command) : title;
    if (!text) {
      responder.reject(text.error().text());
      return true;
    }
    message.title = title->value_or("");
    message.message = text->value_or("");
    message.buttons = MessageButtons::ok_cancel;
    message.parent_label = label;
  } else {
    auto read = file_options(args, label, command);
    if (!read) {
      responder.reject(read.error().text());
      return true;
    }
    files = std::move(*read);
  }
  // The dialog waits for the user; it runs after this call returns to the web view.
  auto shared = std::make_shared<InvokeResponder>(std::move(responder));
  core.post([&core, shared, kind, message, files] {
    AppHandle app = core.handle();
    if (kind == "confirm") {
      shared->resolve(show_message_dialog(message, &app) == MessageAnswer::ok);
    } else if (kind == "open") {
      auto picked = pick_paths(files, &app);
      if (!picked) {
        shared->reject(picked.error().text());
      } else if (!*picked) {
        shared->resolve(nullptr);
      } else {
        shared->resolve(**picked);
      }
    } else {
      auto picked = pick_save_path(files, &app);
      if (!picked) {
        shared->reject(picked.error().text());
      } else {
        shared->resolve(*picked ? Json(**picked) : Json(nullptr));
      }
    }
  });
  return true;
}

}  // namespace

void AppCore::run_operation(ViewState& caller, OperationName name, const nlohmann::json& args,
                            InvokeResponder responder) {
  std::string command = operation_identifier(name.module, name.operation);
  bool served = false;
  if (name.module == "window") {
    served = window_operation(*this, caller, name.operation, args, responder, command);
  } else if (name.module == "event") {
    served = event_operation(*this, caller, name.operation, args, responder, command);
  } else if (name.module == "app") {
    served = app_operation(*this, name.operation, responder);
  } else if (name.module == "webview") {
    served = webview_operation(*this, caller, name.operation, responder);
  } else if (name.module == "path") {
    served = path_operation(*this, name.operation, args, responder, command);
  } else if (name.module == "dialog") {
    served = dialog_operation(*this, caller, name.operation, args, responder, command);
  }
  if (!served) responder.reject(not_found_text(command));
}

}  // namespace quillory::framework::detail
