#pragma once
// The desktop web-view framework: one application with its managed state, windows made from
// the configuration and found by label, each holding one web view that shows the program's
// own origin (served from its interface files), calls from the page with one answer each,
// events both ways, a single-instance guard, deep links, exit and restart.
//
// Threads: everything that touches a window runs on the main thread (the thread that builds
// and runs the application). Handles may be used from any thread; their window operations hop
// to the main thread and wait for the result there.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "framework/asset_resolver.h"
#include "framework/authority.h"
#include "framework/context.h"

namespace quillory::framework {

class AppHandle;
class SingleInstanceServer;

namespace detail {
class AppCore;
struct ReplySlot;
struct SchemeSlot;
// The framework's own way from a handle to its state.
std::shared_ptr<AppCore> core_of(const AppHandle& handle);
}  // namespace detail

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

// A window, named by its label. Operations fail with "framework_window_missing:<label>" once
// the window is gone and "framework_not_running" after the event loop has ended.
class Window {
 public:
  const std::string& label() const { return label_; }
  AppHandle app() const;

  common::Result<void> show() const;
  common::Result<void> hide() const;
  common::Result<void> minimize() const;
  common::Result<void> unminimize() const;
  common::Result<void> maximize() const;
  common::Result<void> unmaximize() const;
  common::Result<void> toggle_maximize() const;
  // Asks to close: the run-event handler sees a close request and may hold it.
  common::Result<void> close() const;
  // Destroys the window at once, without a close request.
  common::Result<void> destroy() const;
  common::Result<void> set_focus() const;
  common::Result<void> center() const;
  common::Result<void> start_dragging() const;
  common::Result<void> set_always_on_top(bool on_top) const;
  common::Result<void> set_title(std::string title) const;
  common::Result<void> set_position(PhysicalPosition position) const;
  common::Result<void> set_size(PhysicalSize size) const;

  common::Result<bool> is_visible() const;
  common::Result<bool> is_minimized() const;
  common::Result<bool> is_maximized() const;
  common::Result<bool> is_focused() const;
  common::Result<bool> is_decorated() const;
  common::Result<bool> is_resizable() const;
  common::Result<std::string> title() const;
  common::Result<PhysicalPosition> outer_position() const;
  common::Result<PhysicalSize> inner_size() const;
  common::Result<PhysicalSize> outer_size() const;
  common::Result<double> scale_factor() const;
  // The native window id (the X11 window on this platform); 0 while not realised.
  common::Result<std::uint64_t> native_id() const;

  // The web view of the window.
  common::Result<void> show_webview() const;
  common::Result<void> hide_webview() const;
  // The URL of the page last committed in the web view ("" before the first).
  common::Result<std::string> url() const;
  common::Result<void> reload() const;
  // Runs script in the page's main frame; the result is not awaited.
  common::Result<void> eval(std::string script) const;
  // Sends an event to this window's page (when it listens to it).
  common::Result<void> emit(std::string_view event, const nlohmann::json& payload) const;

 private:
  friend class AppHandle;
  friend class detail::AppCore;
  Window(std::shared_ptr<detail::AppCore> core, std::string label)
      : core_(std::move(core)), label_(std::move(label)) {}
  std::shared_ptr<detail::AppCore> core_;
  std::string label_;
};

// Arguments of a call: a JSON value (normally an object) or a raw byte body.
struct InvokeBody {
  std::variant<nlohmann::json, std::vector<std::uint8_t>> value;
  const nlohmann::json* json() const { return std::get_if<nlohmann::json>(&value); }
  const std::vector<std::uint8_t>* bytes() const { return std::get_if<std::vector<std::uint8_t>>(&value); }
};

// The answer channel of one call. The first answer spends it; later ones do nothing. Usable
// from any thread: the answer is handed to the main thread. A responder dropped without an
// answer rejects the call with "ipc_answer_dropped".
class InvokeResponder {
 public:
  InvokeResponder() = default;
  InvokeResponder(InvokeResponder&&) noexcept = default;
  InvokeResponder& operator=(InvokeResponder&&) noexcept = default;
  ~InvokeResponder();

  void resolve(const nlohmann::json& value);
  // `json_text` must be one JSON value.
  void resolve_json_text(std::string json_text);
  void reject(std::string text);
  bool answered() const;

 private:
  friend class detail::AppCore;
  explicit InvokeResponder(std::shared_ptr<detail::ReplySlot> slot) : slot_(std::move(slot)) {}
  std::shared_ptr<detail::ReplySlot> slot_;
};

// One call of a program command from a page.
struct Invoke {
  std::string command;
  InvokeBody body;
  std::string window_label;
  std::string webview_label;
  std::string page_url;  // the committed URL of the calling page
  std::vector<ResolvedOperationRule> acl;
  std::vector<std::pair<std::string, std::string>> headers;
  InvokeResponder responder;
};

// Handles one program command. Returns whether the name matched; for false the framework
// answers "Command <name> not found" unless the handler answered.
using InvokeHandler = std::function<bool(const AppHandle&, Invoke&)>;

enum class PageLoadPhase { started, finished };

struct PageLoadEvent {
  PageLoadPhase phase = PageLoadPhase::started;
  std::string url;
};

using PageLoadHandler = std::function<void(const Window&, const PageLoadEvent&)>;

enum class RunEventKind {
  ready,                       // windows made and the set-up hook done
  exit_requested,              // may be held
  exit,                        // the event loop ends after this
  window_close_requested,      // may be held
  window_destroyed,
  window_focus_changed,
  window_resized,
  window_moved,
  window_scale_factor_changed,
  webview_process_terminated,  // the page's web process died
};

struct RunEvent {
  RunEventKind kind = RunEventKind::ready;
  std::string label;              // window events
  std::optional<int> exit_code;   // exit_requested, exit
  bool focused = false;           // window_focus_changed
  PhysicalSize size;              // window_resized
  PhysicalPosition position;      // window_moved
  double scale_factor = 1;        // window_scale_factor_changed
  std::string reason;             // webview_process_terminated

  // Holds an exit request or a close request.
  void prevent() { prevented_ = true; }
  bool prevented() const { return prevented_; }

 private:
  bool prevented_ = false;
};

using RunEventHandler = std::function<void(const AppHandle&, RunEvent&)>;
using SetupHook = std::function<common::Result<void>(const AppHandle&)>;
using SecondLaunchHandler =
    std::function<void(const AppHandle&, std::vector<std::string> arguments, std::string working_folder)>;
using EventHandler = std::function<void(std::string_view event, const nlohmann::json& payload)>;
using OpenUrlHandler = std::function<void(const std::vector<std::string>& urls)>;

// A request for a page or file of a scheme the program serves itself.
struct UriSchemeRequest {
  std::string uri;
  std::string path;  // still percent-encoded
  std::string method;
  std::string webview_label;
};

struct UriSchemeResponse {
  int status = 200;
  std::string mime_type = "application/octet-stream";
  std::vector<std::uint8_t> body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers one scheme request, from any thread; the first answer counts. Dropped unanswered,
// the request fails as not found.
class UriSchemeResponder {
 public:
  UriSchemeResponder() = default;
  UriSchemeResponder(UriSchemeResponder&&) noexcept = default;
  UriSchemeResponder& operator=(UriSchemeResponder&&) noexcept = default;
  ~UriSchemeResponder();
  void respond(UriSchemeResponse response);
  void fail_not_found();

 private:
  friend class detail::AppCore;
  explicit UriSchemeResponder(std::shared_ptr<detail::SchemeSlot> slot) : slot_(std::move(slot)) {}
  std::shared_ptr<detail::SchemeSlot> slot_;
};

using UriSchemeHandler = std::function<void(const AppHandle&, UriSchemeRequest, UriSchemeResponder)>;

using ListenerId = std::uint64_t;

// How many paths of one drop are kept as the drop's own.
inline constexpr std::size_t kDropPathsKept = 256;

// A cheap, copyable handle to the running application.
class AppHandle {
 public:
  const ApplicationConfiguration& config() const;
  const PackageInformation& package_info() const;
  const InterfacePermissionAuthority& authority() const;

  // Managed state: one value per type, the first registration wins.
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return manage_erased(typeid(T), std::static_pointer_cast<void>(std::move(value)));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_erased(typeid(T)));
  }

  std::optional<Window> get_window(std::string_view label) const;
  std::vector<Window> windows() const;
  // Makes a window (and its web view) from a configuration entry; labels are unique.
  common::Result<Window> create_window(const WindowConfig& config) const;

  // Sends an event to every page that listens to it and to every native listener.
  common::Result<void> emit(std::string_view event, const nlohmann::json& payload) const;
  // The same for the pages of one window label (native listeners receive it too).
  common::Result<void> emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) const;
  // Native listeners run on the main thread.
  ListenerId listen(std::string event, EventHandler handler) const;
  void unlisten(ListenerId id) const;

  // Asks the application to exit with `code`; the run-event handler may hold the request.
  void exit(int code) const;
  // Exits and starts the program again with the arguments it was started with.
  void request_restart() const;
  // Runs `task` on the main thread (later, in order). False when the event loop has ended.
  bool run_on_main_thread(std::function<void()> task) const;

  // The deep links the program was started with.
  std::vector<std::string> deep_link_current() const;
  // Called (on the main thread) for links handed to handle_deep_link_arguments.
  void on_open_url(OpenUrlHandler handler) const;
  // Finds the links of the configured schemes among `arguments` and reports them.
  void handle_deep_link_arguments(const std::vector<std::string>& arguments) const;
  // Makes this program the desktop's handler of the configured schemes (a .desktop entry for
  // the running executable, set as the user's default).
  common::Result<void> register_deep_link_schemes() const;

  // The framework's own asset lookup (the rules of the program's origin).
  std::optional<ResolvedAsset> resolve_asset(std::string_view request_path) const;

  // The local paths of the last drop of files from another program onto any window (at most
  // kDropPathsKept of them, in the drop's order); empty before the first. Only these came from
  // the user rather than from a page.
  std::vector<std::string> last_drop_paths() const;

 private:
  friend class App;
  friend class Window;
  friend class detail::AppCore;
  friend std::shared_ptr<detail::AppCore> detail::core_of(const AppHandle& handle);
  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
  bool manage_erased(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> state_erased(std::type_index type) const;
  std::shared_ptr<detail::AppCore> core_;
};

class App {
 public:
  App(App&&) noexcept = default;
  App& operator=(App&&) noexcept = default;
  ~App();

  // True when the single-instance guard handed this start to a running copy: run() then
  // returns 0 at once and nothing else happens.
  bool handed_to_running_copy() const;
  AppHandle handle() const;
  // Runs the event loop on the calling thread (the one that built the application) until the
  // application exits; returns the exit code.
  int run(RunEventHandler handler = {});

 private:
  friend class Builder;
  explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::AppCore> core_;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  // The process arguments (argv, program name first): deep links, hand-over, restart.
  Builder& arguments(std::vector<std::string> argv);
  // Only one copy per user runs: a later start hands its arguments and working folder to
  // `handler` in the running copy and ends.
  Builder& single_instance(SecondLaunchHandler handler);
  // The same with the guard already claimed by the caller (who must have claimed it before
  // touching anything that belongs to the first copy).
  Builder& single_instance(SecondLaunchHandler handler, std::unique_ptr<SingleInstanceServer> claimed);
  Builder& uri_scheme_protocol(std::string scheme, UriSchemeHandler handler);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& on_page_load(PageLoadHandler handler);
  // Where the web views keep their storage; default: under the user's data folder by identifier.
  Builder& data_directory(std::string path);
  // Copies the pages' console messages to standard output (diagnostics).
  Builder& console_to_stdout(bool on);

  // Prepares the application on the calling thread, which becomes its main thread. Fails with
  // "framework_display_unavailable" when no display can be opened, and with
  // "framework_single_instance_unavailable" / "framework_single_instance_not_answering" when
  // the single-instance guard cannot be set up or another copy holds it without answering.
  common::Result<App> build(ApplicationContext context);

 private:
  struct Options;
  std::unique_ptr<Options> options_;
};

}  // namespace quillory::framework
