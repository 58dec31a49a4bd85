#include <gdk/gdkx.h>

#include "framework/detail/app_core.h"

namespace quillory::framework {

namespace {

using detail::ViewState;

common::Result<void> done() { return common::ok(); }

GtkWindow* gtk_window_of(ViewState& state) { return GTK_WINDOW(state.window); }

int scale_of(ViewState& state) { return gtk_widget_get_scale_factor(state.window); }

}  // namespace

AppHandle Window::app() const { return AppHandle(core_); }

#define QL_WINDOW_ACTION(name, body)                                                                   \
  common::Result<void> Window::name() const {                                                          \
    return core_->with_view<void>(label_, [](ViewState& state) -> common::Result<void> { body; return done(); }); \
  }

QL_WINDOW_ACTION(show, gtk_widget_show(state.window); gtk_window_present(gtk_window_of(state)))
QL_WINDOW_ACTION(hide, gtk_widget_hide(state.window))
QL_WINDOW_ACTION(minimize, gtk_window_iconify(gtk_window_of(state)))
QL_WINDOW_ACTION(unminimize, gtk_window_deiconify(gtk_window_of(state)))
QL_WINDOW_ACTION(maximize, gtk_window_maximize(gtk_window_of(state)))
QL_WINDOW_ACTION(unmaximize, gtk_window_unmaximize(gtk_window_of(state)))
QL_WINDOW_ACTION(toggle_maximize,
                 if (state.maximized) gtk_window_unmaximize(gtk_window_of(state));
                 else gtk_window_maximize(gtk_window_of(state)))
QL_WINDOW_ACTION(set_focus, gtk_window_present(gtk_window_of(state)))
QL_WINDOW_ACTION(center, gtk_window_set_position(gtk_window_of(state), GTK_WIN_POS_CENTER_ALWAYS);
                 gtk_window_set_position(gtk_window_of(state), GTK_WIN_POS_NONE))
QL_WINDOW_ACTION(show_webview, gtk_widget_show(GTK_WIDGET(state.view)))
QL_WINDOW_ACTION(hide_webview, gtk_widget_hide(GTK_WIDGET(state.view)))
QL_WINDOW_ACTION(reload, webkit_web_view_reload(state.view))

#undef QL_WINDOW_ACTION

common::Result<void> Window::close() const {
  return core_->with_view<void>(label_, [](ViewState& state) -> common::Result<void> {
    // The same path as the system's close button: the run-event handler may hold it.
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    GdkWindow* native = gtk_widget_get_window(state.window);
    if (native != nullptr) event->any.window = GDK_WINDOW(g_object_ref(native));
    event->any.send_event = TRUE;
    gboolean handled = FALSE;
    g_signal_emit_by_name(state.window, "delete-event", event, &handled);
    gdk_event_free(event);
    return common::ok();
  });
}

common::Result<void> Window::destroy() const {
  return core_->with_view<void>(label_, [](ViewState& state) -> common::Result<void> {
    state.core->destroy_view(state);
    return common::ok();
  });
}

common::Result<void> Window::start_dragging() const {
  return core_->with_view<void>(label_, [](ViewState& state) -> common::Result<void> {
    GdkDisplay* display = gtk_widget_get_display(state.window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return common::fail("framework_window_drag_failed", "no pointer");
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(gtk_window_of(state), 1, x, y, GDK_CURRENT_TIME);
    return common::ok();
  });
}

common::Result<void> Window::set_always_on_top(bool on_top) const {
  return core_->with_view<void>(label_, [on_top](ViewState& state) -> common::Result<void> {
    gtk_window_set_keep_above(gtk_window_of(state), on_top);
    return common::ok();
  });
}

common::Result<void> Window::set_title(std::string title) const {
  return core_->with_view<void>(label_, [title = std::move(title)](ViewState& state) -> common::Result<void> {
    gtk_window_set_title(gtk_window_of(state), title.c_str());
    return common::ok();
  });
}

common::Result<void> Window::set_position(PhysicalPosition position) const {
  return core_->with_view<void>(label_, [position](ViewState& state) -> common::Result<void> {
    int scale = scale_of(state);
    gtk_window_move(gtk_window_of(state), position.x / scale, position.y / scale);
    return common::ok();
  });
}

common::Result<void> Window::set_size(PhysicalSize size) const {
  return core_->with_view<void>(label_, [size](ViewState& state) -> common::Result<void> {
    int scale = scale_of(state);
    gtk_window_resize(gtk_window_of(state), std::max<int>(1, static_cast<int>(size.width) / scale),
                      std::max<int>(1, static_cast<int>(size.height) / scale));
    return common::ok();
  });
}

common::Result<bool> Window::is_visible() const {
  return core_->with_view<bool>(label_, [](ViewState& state) -> common::Result<bool> {
    return static_cast<bool>(gtk_widget_get_visible(state.window));
  });
}

common::Result<bool> Window::is_minimized() const {
  return core_->with_view<bool>(label_, [](ViewState& state) -> common::Result<bool> { return state.minimized; });
}

common::Result<bool> Window::is_maximized() const {
  return core_->with_view<bool>(label_, [](ViewState& state) -> common::Result<bool> { return state.maximized; });
}

common::Result<bool> Window::is_focused() const {
  return core_->with_view<bool>(label_, [](ViewState& state) -> common::Result<bool> {
    return static_cast<bool>(gtk_window_is_active(gtk_window_of(state)));
  });
}

common::Result<bool> Window::is_decorated() const {
  return core_->with_view<bool>(label_, [](ViewState& state) -> common::Result<bool> {
    return static_cast<bool>(gtk_window_get_decorated(gtk_window_of(state)));
  });
}

common::Result<bool> Window::is_resizable() const {
  return core_->with_view<bool>(label_, [](ViewState& state) -> common::Result<bool> {
    return static_cast<bool>(gtk_window_get_resizable(gtk_window_of(state)));
  });
}

common::Result<std::string> Window::title() const {
  return core_->with_view<std::string>(label_, [](ViewState& state) -> common::Result<std::string> {
    const char* text = gtk_window_get_title(gtk_window_of(state));
    return std::string(text != nullptr ? text : "");
  });
}

common::Result<PhysicalPosition> Window::outer_position() const {
  return core_->with_view<PhysicalPosition>(label_, [](ViewState& state) -> common::Result<PhysicalPosition> {
    gint x = 0, y = 0;
    gtk_window_get_position(gtk_window_of(state), &x, &y);
    int scale = scale_of(state);
    return PhysicalPosition{x * scale, y * scale};
  });
}

common::Result<PhysicalSize> Window::inner_size() const {
  return core_->with_view<PhysicalSize>(label_, [](ViewState& state) -> common::Result<PhysicalSize> {
    gint width = 0, height = 0;
    gtk_window_get_size(gtk_window_of(state), &width, &height);
    int scale = scale_of(state);
    return PhysicalSize{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
  });
}

common::Result<PhysicalSize> Window::outer_size() const {
  return core_->with_view<PhysicalSize>(label_, [](ViewState& state) -> common::Result<PhysicalSize> {
    int scale = scale_of(state);
    GdkWindow* native = gtk_widget_get_window(state.window);
    if (native == nullptr) {
      gint width = 0, height = 0;
      gtk_window_get_size(gtk_window_of(state), &width, &height);
      return PhysicalSize{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(native, &frame);
    return PhysicalSize{static_cast<std::uint32_t>(frame.width * scale), static_cast<std::uint32_t>(frame.height * scale)};
  });
}

common::Result<double> Window::scale_factor() const {
  return core_->with_view<double>(label_, [](ViewState& state) -> common::Result<double> {
    return static_cast<double>(scale_of(state));
  });
}

common::Result<std::uint64_t> Window::native_id() const {
  return core_->with_view<std::uint64_t>(label_, [](ViewState& state) -> common::Result<std::uint64_t> {
    GdkWindow* native = gtk_widget_get_window(state.window);
    if (native == nullptr || !GDK_IS_X11_WINDOW(native)) return std::uint64_t{0};
    return static_cast<std::uint64_t>(gdk_x11_window_get_xid(native));
  });
}

common::Result<std::string> Window::url() const {
  return core_->with_view<std::string>(label_, [](ViewState& state) -> common::Result<std::string> {
    return state.committed_url;
  });
}

common::Result<void> Window::eval(std::string script) const {
  return core_->with_view<void>(label_, [script = std::move(script)](ViewState& state) -> common::Result<void> {
    webkit_web_view_evaluate_javascript(state.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return common::ok();
  });
}

common::Result<void> Window::emit(std::string_view event, const nlohmann::json& payload) const {
  if (!valid_event_name(event)) return common::fail("framework_event_name_invalid", event);
  return core_->with_view<void>(label_, [name = std::string(event), payload](ViewState& state) -> common::Result<void> {
    if (state.listened_events.contains(name)) state.core->emit_to_view(state, name, payload);
    return common::ok();
  });
}

}  // namespace quillory::framework
