#pragma once
// The framework's private state, shared by its GTK and WebKit parts. Not for use outside
// src/framework.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "framework/app.h"
#include "framework/ipc.h"
#include "framework/single_instance.h"

namespace quillory::framework::detail {

class AppCore;

// One window with its one web view; lives on the main thread only.
struct ViewState {
  AppCore* core = nullptr;
  std::string label;
  WindowConfig config;
  ViewKind kind = ViewKind::app;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  // The URL of the page that now runs in the view: set when a load commits, not when it
  // starts, so a page that is navigating away is still judged by its own URL.
  std::string committed_url;
  std::string committed_origin;
  bool committed_app_origin = false;
  std::set<std::string, std::less<>> listened_events;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool focused = false;
  PhysicalSize last_size;
  PhysicalPosition last_position;
  int last_scale = 1;
  // A drag of files from another program over the view.
  bool drag_requested = false;
  bool drag_known = false;
  bool drop_waiting = false;
  std::vector<std::string> drag_paths;
  PhysicalPosition drag_position;
};

// The answer slot of one page call.
struct ReplySlot {
  std::weak_ptr<AppCore> core;
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
  std::string command;
  std::atomic<bool> answered{false};
  ~ReplySlot();
};

// The answer slot of one scheme request.
struct SchemeSlot {
  std::weak_ptr<AppCore> core;
  WebKitURISchemeRequest* request = nullptr;
  std::atomic<bool> answered{false};
  ~SchemeSlot();
};

// Decompresses interface files off the main thread.
class AssetWorkers {
 public:
  void start(std::size_t count);
  void submit(std::function<void()> job);
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

struct NativeListener {
  ListenerId id = 0;
  std::string event;
  EventHandler handler;
};

class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  // --- fixed at build ---
  ApplicationContext context;
  std::vector<std::string> arguments;
  std::string working_folder;
  InvokeHandler invoke_handler;
  PageLoadHandler page_load_handler;
  SetupHook setup_hook;
  SecondLaunchHandler second_launch_handler;
  std::vector<std::pair<std::string, UriSchemeHandler>> protocols;
  std::string data_directory;
  bool console_to_stdout = false;
  std::string invoke_key;
  std::string event_hook;
  std::thread::id main_thread;
  bool handed_over = false;
  std::unique_ptr<SingleInstanceServer> single_instance;

  // --- main thread only ---
  WebKitWebContext* web_context = nullptr;
  GMainLoop* loop = nullptr;
  RunEventHandler run_handler;
  std::map<std::string, std::unique_ptr<ViewState>, std::less<>> views;
  bool exiting = false;
  int exit_code = 0;
  bool restart_requested = false;
  std::vector<OpenUrlHandler> open_url_handlers;
  AssetWorkers asset_workers;

  // --- any thread ---
  std::mutex state_mutex;
  std::map<std::type_index, std::shared_ptr<void>> managed;
  std::mutex listener_mutex;
  std::vector<NativeListener> native_listeners;
  std::atomic<ListenerId> next_listener{1};
  std::mutex drop_mutex;
  std::vector<std::string> last_drop_paths;

  AppHandle handle() { return AppHandle(shared_from_this()); }
  Window window_handle(std::string label) { return Window(shared_from_this(), std::move(label)); }

  // Main-thread queue.
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
  bool post(std::function<void()> task);
  void close_queue_and_drain();

  template <class T, class Fn>
  common::Result<T> call_on_main(Fn fn) {
    if (on_main_thread()) return fn();
    auto promise = std::make_shared<std::promise<common::Result<T>>>();
    auto future = promise->get_future();
    if (!post([promise, fn = std::move(fn)]() mutable { promise->set_value(fn()); })) {
      return common::fail("framework_not_running");
    }
    try {
      return future.get();
    } catch (const std::exception&) {
      return common::fail("framework_not_running");
    }
  }

  // Runs `fn` with the view of `label` on the main thread.
  template <class T, class Fn>
  common::Result<T> with_view(std::string label, Fn fn) {
    auto self = shared_from_this();
    return call_on_main<T>([self, label = std::move(label), fn = std::move(fn)]() mutable -> common::Result<T> {
      ViewState* state = self->find_view(label);
      if (state == nullptr) return common::fail("framework_window_missing", label);
      return fn(*state);
    });
  }

  ViewState* find_view(std::string_view label) {
    auto found = views.find(label);
    return found == views.end() ? nullptr : found->second.get();
  }

  // --- defined in app.cpp ---
  void dispatch_run_event(RunEvent& event);
  void request_exit(std::optional<int> code);
  void begin_exit(int code);
  void deliver_event(std::string_view target_label, bool targeted, std::string_view event,
                     const nlohmann::json& payload);
  void report_open_urls(const std::vector<std::string>& urls);

  // --- defined in webview_gtk.cpp ---
  common::Result<void> start_web_context();
  common::Result<ViewState*> create_view(const WindowConfig& config);
  void destroy_view(ViewState& state);
  void emit_to_view(ViewState& state, std::string_view event, const nlohmann::json& payload);
  bool view_is_app_page(const ViewState& state) const;

  // --- defined in invoke.cpp ---
  void handle_script_message(ViewState& state, JSCValue* value, WebKitScriptMessageReply* reply);
  void check_and_run_call(ViewState& state, JSCValue* value, const std::shared_ptr<ReplySlot>& slot);
  InvokeResponder make_responder(std::shared_ptr<ReplySlot> slot) { return InvokeResponder(std::move(slot)); }
  UriSchemeResponder make_scheme_responder(std::shared_ptr<SchemeSlot> slot) {
    return UriSchemeResponder(std::move(slot));
  }

  // --- defined in operations.cpp ---
  void run_operation(ViewState& caller, OperationName name, const nlohmann::json& args, InvokeResponder responder);

 private:
  std::mutex queue_mutex_;
  bool accepting_ = true;
};

// Answers a call on the main thread and releases the WebKit objects of the slot.
void reply_on_main(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& envelope);

// Writes one diagnostic line to standard error.
void log_line(std::string_view line);

// Logs an exception that reached a callback from GTK, WebKit or the main loop as
// "<name>_panicked:<what>".
void log_panic(std::string_view name, std::exception_ptr error) noexcept;

// Runs the body of a callback that GTK, WebKit or the main loop calls. An exception must never
// unwind into those C libraries (that ends the process): it is logged and the callback gives
// `fallback`.
template <class R, class Fn>
R guard_callback(std::string_view name, R fallback, Fn&& body) noexcept {
  try {
    return body();
  } catch (...) {
    log_panic(name, std::current_exception());
  }
  return fallback;
}

template <class Fn>
void guard_callback(std::string_view name, Fn&& body) noexcept {
  try {
    body();
  } catch (...) {
    log_panic(name, std::current_exception());
  }
}

// The name of a guarded callback, as a template argument.
template <std::size_t N>
struct CallbackName {
  char text[N];
  constexpr CallbackName(const char (&name)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
};

// A C callback for `Body` that lets no exception out: a failed body gives the return type's
// zero value (FALSE for GTK's event handlers: the event goes on as if unhandled).
template <CallbackName Name, auto Body>
struct Guarded;

template <CallbackName Name, class R, class... Args, R (*Body)(Args...)>
struct Guarded<Name, Body> {
  static R call(Args... args) noexcept {
    if constexpr (std::is_void_v<R>) {
      guard_callback(Name.text, [&] { Body(args...); });
    } else {
      return guard_callback(Name.text, R{}, [&] { return Body(args...); });
    }
  }
};

}  // namespace quillory::framework::detail
