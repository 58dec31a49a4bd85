#include "lib/permissions.h"

#include <array>
#include <string>
#include <vector>

#include "framework/app_origin.h"

namespace quillory::lib {

namespace {

using framework::InterfacePermission;
using framework::InterfacePermissionManifest;

struct ModuleData {
  std::string_view key;
  std::vector<std::string_view> operations;
  // Members of the default set, as operation names (each stands for its allow-permission), in
  // the set's own order; or references to other sets for the aggregate.
  std::vector<std::string_view> default_operations;
  std::vector<std::string_view> default_references;
};

std::string kebab(std::string_view operation) {
  std::string out(operation);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

std::vector<ModuleData> module_data() {
  std::vector<std::string_view> window_defaults = {
      "available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position", "inner_size",
      "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
      "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor", "theme",
      "title"};
  std::vector<std::string_view> window_operations = window_defaults;
  for (std::string_view operation :
       {"center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
        "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
        "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
        "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
        "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
        "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
        "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
        "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
        "toggle_maximize", "unmaximize", "unminimize"}) {
    window_operations.push_back(operation);
  }

  std::vector<std::string_view> menu_operations = {
      "append", "create_default", "get", "insert", "items", "new", "prepend", "remove", "remove_at", "is_checked",
      "is_enabled", "set_accelerator", "set_checked", "set_enabled", "set_icon", "set_text", "text", "popup",
      "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp"};
  std::vector<std::string_view> tray_operations = {
      "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"};
  std::vector<std::string_view> path_operations = {"basename", "dirname", "extname", "is_absolute",
                                                   "join", "normalize", "resolve", "resolve_directory"};
  std::vector<std::string_view> image_operations = {"new", "from_bytes", "from_path", "rgba", "size"};
  std::vector<std::string_view> event_operations = {"listen", "unlisten", "emit", "emit_to"};
  std::vector<std::string_view> dialog_operations = {"message", "ask", "confirm", "open", "save"};

  return {
      {"core",
       {},
       {},
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
        "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}},
      {"core:app",
       {"version", "name", "framework_version", "identifier", "bundle_type", "app_hide", "app_show",
        "default_window_icon", "fetch_data_store_identifiers", "remove_data_store", "set_app_theme",
        "set_dock_visibility"},
       {"version", "name", "framework_version", "identifier", "bundle_type"},
       {}},
      {"core:event", event_operations, event_operations, {}},
      {"core:image", image_operations, image_operations, {}},
      {"core:menu", menu_operations, menu_operations, {}},
      {"core:path", path_operations, path_operations, {}},
      {"core:resources", {"close"}, {"close"}, {}},
      {"core:tray", tray_operations, tray_operations, {}},
      {"core:webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools", "create_webview",
        "create_webview_window", "webview_close", "webview_hide", "webview_show", "set_webview_position",
        "set_webview_size", "set_webview_auto_resize", "set_webview_zoom", "set_webview_focus",
        "set_webview_background_color", "reparent", "print", "clear_all_browsing_data"},
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
       {}},
      {"core:window", window_operations, window_defaults, {}},
      {"deep-link", {"get_current", "is_registered", "register", "unregister"}, {"get_current"}, {}},
      {"dialog", dialog_operations, dialog_operations, {}},
  };
}

// The allowed table as stored: 54 identifiers, by module. Only operations the framework
// serves on this platform are granted; the images, menus, notification-area icon and resources
// modules are declared by their manifests but never granted.
constexpr std::array<std::string_view, 54> kAllowedOperations = {
    // application information (5)
    "plugin:app|bundle_type", "plugin:app|framework_version", "plugin:app|identifier", "plugin:app|name",
    "plugin:app|version",
    // dialog plug-in (3)
    "plugin:dialog|confirm", "plugin:dialog|open", "plugin:dialog|save",
    // events (4)
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    // paths (8)
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    // web view (4)
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    // window (30)
    "plugin:window|available_monitors", "plugin:window|close", "plugin:window|current_monitor",
    "plugin:window|cursor_position", "plugin:window|get_all_windows", "plugin:window|inner_position",
    "plugin:window|inner_size", "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
    "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled", "plugin:window|is_focused",
    "plugin:window|is_fullscreen", "plugin:window|is_maximizable", "plugin:window|is_maximized",
    "plugin:window|is_minimizable", "plugin:window|is_minimized", "plugin:window|is_resizable",
    "plugin:window|is_visible", "plugin:window|minimize", "plugin:window|monitor_from_point",
    "plugin:window|outer_position", "plugin:window|outer_size", "plugin:window|primary_monitor",
    "plugin:window|scale_factor", "plugin:window|start_dragging", "plugin:window|theme", "plugin:window|title",
    "plugin:window|toggle_maximize",
};

}  // namespace

framework::ManifestMap interface_permission_manifests() {
  framework::ManifestMap manifests;
  for (const ModuleData& module : module_data()) {
    InterfacePermissionManifest manifest;
    manifest.default_set.identifier = "default";
    for (std::string_view operation : module.operations) {
      std::string name = kebab(operation);
      InterfacePermission allow;
      allow.identifier = "allow-" + name;
      allow.allowed.emplace_back(operation);
      InterfacePermission deny;
      deny.identifier = "deny-" + name;
      deny.denied.emplace_back(operation);
      // The map orders every allow- before every deny-, each group alphabetically.
      manifest.permissions.emplace(allow.identifier, std::move(allow));
      manifest.permissions.emplace(deny.identifier, std::move(deny));
    }
    for (std::string_view operation : module.default_operations) {
      manifest.default_set.permissions.push_back("allow-" + kebab(operation));
    }
    for (std::string_view reference : module.default_references) {
      manifest.default_set.permissions.emplace_back(reference);
    }
    manifests.emplace(std::string(module.key), std::move(manifest));
  }
  return manifests;
}

framework::InterfaceCapability interface_capability() {
  framework::InterfaceCapability grant;
  grant.identifier = "main-window";
  grant.description = "What the interface in the main window may call of the framework.";
  grant.windows = {std::string(framework::kMainWindowLabel)};
  grant.contexts = {framework::ExecutionContext{framework::ExecutionContextKind::local, {}}};
  // The default sets of the core modules the framework serves, one by one: the aggregate
  // would also grant menus, notification-area icons, images and resources, which nothing
  // serves here.
  grant.permissions = {"core:path:default",
                       "core:event:default",
                       "core:window:default",
                       "core:webview:default",
                       "core:app:default",
                       "core:window:allow-close",
                       "core:window:allow-minimize",
                       "core:window:allow-start-dragging",
                       "core:window:allow-toggle-maximize",
                       "dialog:allow-confirm",
                       "dialog:allow-open",
                       "dialog:allow-save"};
  return grant;
}

std::span<const std::string_view> allowed_operation_identifiers() { return kAllowedOperations; }

framework::ResolvedOperationRule main_window_rule() {
  return framework::ResolvedOperationRule{framework::ExecutionContext{framework::ExecutionContextKind::local, {}},
                                          {std::string(framework::kMainWindowLabel)},
                                          {},
                                          std::nullopt};
}

framework::AllowedOperationTable allowed_operation_table() {
  framework::AllowedOperationTable table;
  for (std::string_view id : kAllowedOperations) table[std::string(id)] = {main_window_rule()};
  return table;
}

std::shared_ptr<const framework::InterfacePermissionAuthority> make_interface_permission_authority() {
  return std::make_shared<framework::InterfacePermissionAuthority>(
      interface_permission_manifests(), allowed_operation_table(), framework::AllowedOperationTable{},
      framework::ScopeStore{}, framework::GlobalScopeStore{}, /*check_own_commands=*/true,
      std::vector<framework::ResolvedOperationRule>{main_window_rule()});
}

}  // namespace quillory::lib
