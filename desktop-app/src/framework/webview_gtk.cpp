// Windows and web views on GTK 3 + WebKitGTK 4.1: the program's own origin as a custom
// scheme, the navigation rule, window and page events, and file drops.

#include <algorithm>
#include <cstring>

#include "framework/app_origin.h"
#include "framework/detail/app_core.h"

namespace quillory::framework::detail {

namespace {

struct ProtocolEntry {
  AppCore* core;
  UriSchemeHandler handler;
};

std::vector<std::unique_ptr<ProtocolEntry>>& protocol_entries() {
  static std::vector<std::unique_ptr<ProtocolEntry>> entries;
  return entries;
}

int scale_of(const ViewState& state) { return gtk_widget_get_scale_factor(state.window); }

std::string label_of_view(AppCore& core, WebKitWebView* view) {
  for (const auto& [label, state] : core.views) {
    if (state->view == view) return label;
  }
  return {};
}

// --- answering scheme requests -----------------------------------------------------------

void finish_with_bytes(WebKitURISchemeRequest* request, int status, const std::string& mime_type,
                       std::vector<std::uint8_t> body, const std::vector<std::pair<std::string, std::string>>& headers) {
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
                                             owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime_type.c_str());
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void finish_asset(WebKitURISchemeRequest* request, std::optional<ResolvedAsset> asset) {
  if (!asset) {
    finish_not_found(request);
    return;
  }
  std::vector<std::pair<std::string, std::string>> headers;
  if (asset->content_security_policy) headers.emplace_back("Content-Security-Policy", *asset->content_security_policy);
  finish_with_bytes(request, 200, asset->mime_type, std::move(asset->bytes), headers);
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* core = static_cast<AppCore*>(data);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  // One origin only: other host names of the scheme are not the program's pages.
  if (origin_of_url(uri) != kAppOrigin) {
    finish_not_found(request);
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path != nullptr ? raw_path : "";
  g_object_ref(request);
  std::weak_ptr<AppCore> weak = core->shared_from_this();
  core->asset_workers.submit([weak, request, path] {
    auto core = weak.lock();
    if (!core) return;
    auto asset = resolve_asset(*core->context.assets, path, core->context.config.app.security.csp, log_line);
    auto shared_asset = std::make_shared<std::optional<ResolvedAsset>>(std::move(asset));
    // WebKit objects are only touched on the main thread; once the loop is gone the request
    // goes with the process.
    core->post([request, shared_asset] {
      finish_asset(request, std::move(*shared_asset));
      g_object_unref(request);
    });
  });
}

void on_protocol_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* entry = static_cast<ProtocolEntry*>(data);
  AppCore& core = *entry->core;
  UriSchemeRequest described;
  described.uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  described.path = path != nullptr ? path : "";
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  described.method = method != nullptr ? method : "GET";
  described.webview_label = label_of_view(core, webkit_uri_scheme_request_get_web_view(request));
  auto slot = std::make_shared<SchemeSlot>();
  slot->core = core.weak_from_this();
  slot->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  entry->handler(core.handle(), std::move(described), core.make_scheme_responder(slot));
}

// --- window and page signals -------------------------------------------------------------

void finish_view_removal(ViewState& state);

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto& state = *static_cast<ViewState*>(data);
  AppCore& core = *state.core;
  std::string label = state.label;
  if (!core.exiting) {
    RunEvent event;
    event.kind = RunEventKind::window_close_requested;
    event.label = label;
    core.dispatch_run_event(event);
    if (event.prevented()) return TRUE;
  }
  // The handler may have destroyed the window already.
  if (ViewState* still = core.find_view(label)) core.destroy_view(*still);
  return TRUE;
}

void on_window_destroy(GtkWidget*, gpointer data) { finish_view_removal(*static_cast<ViewState*>(data)); }

gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  auto& state = *static_cast<ViewState*>(data);
  AppCore& core = *state.core;
  int scale = scale_of(state);
  gint width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(GTK_WINDOW(state.window), &width, &height);
  gtk_window_get_position(GTK_WINDOW(state.window), &x, &y);
  PhysicalSize size{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
  PhysicalPosition position{x * scale, y * scale};
  std::string label = state.label;
  if (size != state.last_size) {
    state.last_size = size;
    RunEvent event;
    event.kind = RunEventKind::window_resized;
    event.label = label;
    event.size = size;
    core.dispatch_run_event(event);
    core.deliver_event(label, true, kEventWindowResized, {{"width", size.width}, {"height", size.height}});
  }
  if (ViewState* still = core.find_view(label); still != nullptr && position != still->last_position) {
    still->last_position = position;
    RunEvent event;
    event.kind = RunEventKind::window_moved;
    event.label = label;
    event.position = position;
    core.dispatch_run_event(event);
    core.deliver_event(label, true, kEventWindowMoved, {{"x", position.x}, {"y", position.y}});
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto& state = *static_cast<ViewState*>(data);
  state.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  state.minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  state.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

void report_focus(ViewState& state, bool focused) {
  if (state.focused == focused) return;
  state.focused = focused;
  AppCore& core = *state.core;
  std::string label = state.label;
  RunEvent event;
  event.kind = RunEventKind::window_focus_changed;
  event.label = label;
  event.focused = focused;
  core.dispatch_run_event(event);
  core.deliver_event(label, true, kEventWindowFocusChanged, focused);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  report_focus(*static_cast<ViewState*>(data), true);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  report_focus(*static_cast<ViewState*>(data), false);
  return FALSE;
}

void on_scale_changed(GObject*, GParamSpec*, gpointer data) {
  auto& state = *static_cast<ViewState*>(data);
  int scale = scale_of(state);
  if (scale == state.last_scale) return;
  state.last_scale = scale;
  RunEvent event;
  event.kind = RunEventKind::window_scale_factor_changed;
  event.label = state.label;
  event.scale_factor = scale;
  state.core->dispatch_run_event(event);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data) {
  auto& state = *static_cast<ViewState*>(data);
  AppCore& core = *state.core;
  const char* uri = webkit_web_view_get_uri(view);
  std::string url = uri != nullptr ? uri : "";
  switch (load_event) {
    case WEBKIT_LOAD_STARTED:
      if (core.page_load_handler) core.page_load_handler(core.window_handle(state.label), {PageLoadPhase::started, url});
      break;
    case WEBKIT_LOAD_COMMITTED:
      // From here on the new page runs; its calls are judged by this URL.
      state.committed_url = url;
      state.committed_origin = origin_of_url(url);
      state.committed_app_origin = state.committed_origin == kAppOrigin;
      state.listened_events.clear();
      break;
    case WEBKIT_LOAD_FINISHED:
      if (core.page_load_handler) core.page_load_handler(core.window_handle(state.label), {PageLoadPhase::finished, url});
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
  }
}

gboolean decide_policy(ViewState& state, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  // A failure here refuses the navigation: the default decision would let it go ahead.
  try {
    return decide_policy(*static_cast<ViewState*>(data), decision, type);
  } catch (...) {
    log_panic("decide_policy", std::current_exception());
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
}

gboolean decide_policy(ViewState& state, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* target = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  std::string url = target != nullptr ? target : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    log_line("navigation_refused:label=" + state.label + ":new_window:" + log_safe_text(url));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!navigation_allowed(state.kind, url)) {
    log_line("navigation_refused:label=" + state.label + ":" + log_safe_text(url));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& state = *static_cast<ViewState*>(data);
  state.committed_url.clear();
  state.committed_origin.clear();
  state.committed_app_origin = false;
  state.listened_events.clear();
  RunEvent event;
  event.kind = RunEventKind::webview_process_terminated;
  event.label = state.label;
  event.reason = reason == WEBKIT_WEB_PROCESS_CRASHED           ? "crashed"
                 : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory_limit"
                                                                      : "terminated_by_api";
  state.core->dispatch_run_event(event);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& state = *static_cast<ViewState*>(data);
  state.core->handle_script_message(state, value, reply);
  return TRUE;
}

// --- file drops from other programs ---------------------------------------------------------

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_uri_list(GdkDragContext* context) {
  for (GList* item = gdk_drag_context_list_targets(context); item != nullptr; item = item->next) {
    if (GDK_POINTER_TO_ATOM(item->data) == uri_list_atom()) return true;
  }
  return false;
}

nlohmann::json position_json(const PhysicalPosition& position) { return {{"x", position.x}, {"y", position.y}}; }

void reset_drag(ViewState& state) {
  state.drag_requested = false;
  state.drag_known = false;
  state.drop_waiting = false;
  state.drag_paths.clear();
}

void emit_drop(ViewState& state, GdkDragContext* context, guint time) {
  AppCore& core = *state.core;
  std::string label = state.label;
  nlohmann::json payload{{"paths", state.drag_paths}, {"position", position_json(state.drag_position)}};
  {
    std::lock_guard guard(core.drop_mutex);
    core.last_drop_paths.assign(state.drag_paths.begin(),
                                state.drag_paths.begin() +
                                    static_cast<std::ptrdiff_t>(std::min(state.drag_paths.size(), kDropPathsKept)));
  }
  gtk_drag_finish(context, TRUE, FALSE, time);
  reset_drag(state);
  core.deliver_event(label, true, kEventDragDrop, payload);
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& state = *static_cast<ViewState*>(data);
  // Drags inside the page (and from this program) stay the page's own.
  if (!state.config.drag_drop_enabled || gtk_drag_get_source_widget(context) != nullptr || !offers_uri_list(context)) {
    return FALSE;
  }
  int scale = scale_of(state);
  state.drag_position = {x * scale, y * scale};
  if (!state.drag_requested) {
    state.drag_requested = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
  } else if (state.drag_known) {
    state.core->deliver_event(state.label, true, kEventDragOver, {{"position", position_json(state.drag_position)}});
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                           guint time, gpointer data) {
  auto& state = *static_cast<ViewState*>(data);
  if (!state.drag_requested) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  state.drag_paths.clear();
  if (gchar** uris = gtk_selection_data_get_uris(selection); uris != nullptr) {
    std::string list;
    for (gchar** uri = uris; *uri != nullptr; ++uri) list.append(*uri).append("\n");
    state.drag_paths = paths_from_uri_list(list);
    g_strfreev(uris);
  }
  state.drag_known = true;
  if (state.drop_waiting) {
    emit_drop(state, context, time);
    return;
  }
  state.core->deliver_event(state.label, true, kEventDragEnter,
                            {{"paths", state.drag_paths}, {"position", position_json(state.drag_position)}});
}

void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto& state = *static_cast<ViewState*>(data);
  if (!state.drag_requested) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK reports a leave right before a drop as well; the leave counts only if no drop follows.
  std::weak_ptr<AppCore> weak = state.core->weak_from_this();
  std::string label = state.label;
  state.core->post([weak, label] {
    auto core = weak.lock();
    if (!core) return;
    ViewState* still = core->find_view(label);
    if (still == nullptr || !still->drag_requested || still->drop_waiting) return;
    reset_drag(*still);
    core->deliver_event(label, true, kEventDragLeave, nullptr);
  });
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& state = *static_cast<ViewState*>(data);
  if (!state.drag_requested) return FALSE;
  int scale = scale_of(state);
  state.drag_position = {x * scale, y * scale};
  state.drop_waiting = true;
  if (state.drag_known) {
    emit_drop(state, context, time);
  } else {
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
  }
  return TRUE;
}

void finish_view_removal(ViewState& state) {
  AppCore& core = *state.core;
  std::string label = state.label;
  g_signal_handlers_disconnect_by_data(state.window, &state);
  g_signal_handlers_disconnect_by_data(state.view, &state);
  g_signal_handlers_disconnect_by_data(state.content, &state);
  if (state.kind == ViewKind::app) {
    webkit_user_content_manager_unregister_script_message_handler_in_world(
        state.content, std::string(kInvokeHandlerName).c_str(), std::string(kBridgeWorldName).c_str());
  }
  g_object_unref(state.content);
  core.views.erase(label);  // `state` is gone from here on

  RunEvent event;
  event.kind = RunEventKind::window_destroyed;
  event.label = label;
  core.dispatch_run_event(event);
  if (core.views.empty() && !core.exiting) {
    std::weak_ptr<AppCore> weak = core.weak_from_this();
    core.post([weak] {
      if (auto core = weak.lock(); core && core->views.empty()) core->request_exit(std::nullopt);
    });
  }
}

// Connects a signal through a guard that lets no exception into GTK or WebKit.
template <CallbackName Name, auto Body>
void connect_guarded(gpointer object, const char* signal, gpointer data) {
  g_signal_connect(object, signal, G_CALLBACK((Guarded<Name, Body>::call)), data);
}

std::string css_color(const RgbaColor& color) {
  char text[64];
  std::snprintf(text, sizeof(text), "rgba(%u,%u,%u,%.4f)", color.red, color.green, color.blue, color.alpha / 255.0);
  return text;
}

}  // namespace

common::Result<void> AppCore::start_web_context() {
  std::string data_folder = data_directory + "/data";
  std::string cache_folder = data_directory + "/cache";
  g_mkdir_with_parents(data_folder.c_str(), 0700);
  g_mkdir_with_parents(cache_folder.c_str(), 0700);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_folder.c_str(), "base-cache-directory", cache_folder.c_str(), nullptr);
  web_context = webkit_web_context_new_with_website_data_manager(manager);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(manager);
  if (web_context == nullptr) return common::fail("framework_webview_failed", "context");

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  std::string app_scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(web_context, app_scheme.c_str(), Guarded<"app_scheme_request", on_app_scheme>::call,
                                         this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme.c_str());
  for (auto& [scheme, handler] : protocols) {
    auto& entries = protocol_entries();
    entries.push_back(std::make_unique<ProtocolEntry>(ProtocolEntry{this, handler}));
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), Guarded<"scheme_request", on_protocol_scheme>::call,
                                           entries.back().get(),
                                           nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
  return common::ok();
}

bool AppCore::view_is_app_page(const ViewState& state) const { return state.committed_app_origin; }

void AppCore::emit_to_view(ViewState& state, std::string_view event, const nlohmann::json& payload) {
  if (!view_is_app_page(state)) return;
  std::string script = event_delivery_script(event_hook, event, payload);
  webkit_web_view_evaluate_javascript(state.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

common::Result<ViewState*> AppCore::create_view(const WindowConfig& config) {
  if (config.label.empty()) return common::fail("framework_window_label_invalid");
  if (find_view(config.label) != nullptr) return common::fail("framework_window_label_taken", config.label);
  std::string start_url;
  ViewKind kind = ViewKind::app;
  if (config.url.kind == WindowUrlKind::app) {
    std::string_view path = config.url.value;
    while (path.starts_with('/')) path.remove_prefix(1);
    start_url = std::string(kAppOrigin) + "/" + std::string(path);
  } else {
    auto parsed = ParsedUrl::parse(config.url.value);
    if (!parsed) return std::unexpected(parsed.error());
    start_url = config.url.value;
    kind = ViewKind::external;
  }

  auto owned = std::make_unique<ViewState>();
  ViewState& state = *owned;
  state.core = this;
  state.label = config.label;
  state.config = config;
  state.kind = kind;

  state.content = webkit_user_content_manager_new();
  if (kind == ViewKind::app) {
    // The bridge and its key go only into views of the program's own pages. The page's world
    // gets the part without the key; the key and the message channel live in the bridge's own
    // script world, which the page's scripts cannot reach.
    const std::string world(kBridgeWorldName);
    const PageBridgeValues values{invoke_key, event_hook, config.label, config.label};
    std::string page_part = page_bridge_script(values);
    std::string bridge_part = bridge_world_script(values);
    WebKitUserScript* bridge_script =
        webkit_user_script_new_for_world(bridge_part.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
    webkit_user_content_manager_add_script(state.content, bridge_script);
    webkit_user_script_unref(bridge_script);
    WebKitUserScript* page_script = webkit_user_script_new(page_part.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(state.content, page_script);
    webkit_user_script_unref(page_script);
    std::string handler_signal = "script-message-with-reply-received::" + std::string(kInvokeHandlerName);
    connect_guarded<"script_message", on_script_message>(state.content, handler_signal.c_str(), &state);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        state.content, std::string(kInvokeHandlerName).c_str(), world.c_str());
  }

  // A private (incognito) view keeps no website data on disk.
  state.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                            state.content, "is-ephemeral", config.incognito ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(state.view);
  webkit_settings_set_enable_javascript(settings, config.javascript_enabled);
  webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(false));
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
  if (console_to_stdout) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  if (config.background_color) {
    const RgbaColor& color = *config.background_color;
    GdkRGBA rgba{color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
    webkit_web_view_set_background_color(state.view, &rgba);
  }

  state.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(state.window);
  gtk_window_set_title(window, config.title.c_str());
  if (context.default_window_icon.size() == kDefaultWindowIconBytes) {
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(context.default_window_icon.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(kDefaultWindowIconSide),
                                               static_cast<int>(kDefaultWindowIconSide),
                                               static_cast<int>(kDefaultWindowIconSide * 4), nullptr, nullptr);
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  gtk_window_set_default_size(window, static_cast<gint>(config.width), static_cast<gint>(config.height));
  GdkGeometry geometry{};
  int hints = 0;
  if (config.min_width || config.min_height) {
    geometry.min_width = static_cast<gint>(config.min_width.value_or(0));
    geometry.min_height = static_cast<gint>(config.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    geometry.max_width = static_cast<gint>(config.max_width.value_or(G_MAXSHORT));
    geometry.max_height = static_cast<gint>(config.max_height.value_or(G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_deletable(window, config.closable);
  // The system frame stays on this platform; the page draws no caption buttons here.
  gtk_window_set_decorated(window, TRUE);
  if (config.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  } else if (config.x && config.y) {
    gtk_window_move(window, static_cast<gint>(*config.x), static_cast<gint>(*config.y));
  }
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_keep_below(window, config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_accept_focus(window, config.focusable);
  gtk_window_set_focus_on_map(window, config.focus);
  if (config.visible_on_all_workspaces) gtk_window_stick(window);
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
  if (config.background_color) {
    std::string css = "window { background-color: " + css_color(*config.background_color) + "; }";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(state.window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(state.view));

  connect_guarded<"delete_event", on_delete_event>(state.window, "delete-event", &state);
  connect_guarded<"window_destroy", on_window_destroy>(state.window, "destroy", &state);
  connect_guarded<"configure_event", on_configure>(state.window, "configure-event", &state);
  connect_guarded<"window_state_event", on_window_state>(state.window, "window-state-event", &state);
  connect_guarded<"focus_in_event", on_focus_in>(state.window, "focus-in-event", &state);
  connect_guarded<"focus_out_event", on_focus_out>(state.window, "focus-out-event", &state);
  connect_guarded<"scale_factor_notify", on_scale_changed>(state.window, "notify::scale-factor", &state);
  connect_guarded<"load_changed", on_load_changed>(state.view, "load-changed", &state);
  g_signal_connect(state.view, "decide-policy", G_CALLBACK(on_decide_policy), &state);
  connect_guarded<"web_process_terminated", on_web_process_terminated>(state.view, "web-process-terminated", &state);
  connect_guarded<"drag_motion", on_drag_motion>(state.view, "drag-motion", &state);
  connect_guarded<"drag_data_received", on_drag_data_received>(state.view, "drag-data-received", &state);
  connect_guarded<"drag_leave", on_drag_leave>(state.view, "drag-leave", &state);
  connect_guarded<"drag_drop", on_drag_drop>(state.view, "drag-drop", &state);

  state.last_scale = gtk_widget_get_scale_factor(state.window);
  views.emplace(config.label, std::move(owned));
  webkit_web_view_load_uri(state.view, start_url.c_str());
  gtk_widget_show(GTK_WIDGET(state.view));
  if (config.visible) {
    gtk_widget_show(state.window);
    if (config.focus) gtk_window_present(window);
  }
  return &state;
}

void AppCore::destroy_view(ViewState& state) {
  // The window's destroy signal finishes the removal (also when GTK destroys it itself).
  gtk_widget_destroy(state.window);
}

// --- slots ------------------------------------------------------------------------------------

SchemeSlot::~SchemeSlot() {
  if (request == nullptr) return;
  WebKitURISchemeRequest* pending = request;
  bool unanswered = !answered.load();
  auto finish = [pending, unanswered] {
    if (unanswered) finish_not_found(pending);
    g_object_unref(pending);
  };
  auto owner = core.lock();
  if (owner && owner->on_main_thread()) {
    finish();
  } else if (!owner || !owner->post(finish)) {
    // The event loop is gone: the request goes with it.
  }
}

}  // namespace quillory::framework::detail

namespace quillory::framework {

UriSchemeResponder::~UriSchemeResponder() = default;

void UriSchemeResponder::respond(UriSchemeResponse response) {
  if (!slot_ || slot_->answered.exchange(true)) return;
  auto slot = slot_;
  auto owner = slot->core.lock();
  auto shared = std::make_shared<UriSchemeResponse>(std::move(response));
  auto finish = [slot, shared] {
    detail::finish_with_bytes(slot->request, shared->status, shared->mime_type, std::move(shared->body), shared->headers);
  };
  if (owner && owner->on_main_thread()) {
    finish();
  } else if (owner) {
    owner->post(finish);
  }
  slot_.reset();
}

void UriSchemeResponder::fail_not_found() {
  // An unanswered slot fails as not found when it is released.
  slot_.reset();
}

}  // namespace quillory::framework
