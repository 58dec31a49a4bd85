#include "framework/app.h"

#include <glib.h>

#include <array>
#include <cstddef>
#include <iostream>

#include "common/base64.h"
#include "common/thread.h"
#include "framework/deep_link.h"
#include "framework/detail/app_core.h"
#include "platform/random.h"

namespace quillory::framework {

namespace detail {

std::shared_ptr<AppCore> core_of(const AppHandle& handle) { return handle.core_; }

void log_line(std::string_view line) { std::cerr << line << "\n"; }

void log_panic(std::string_view name, std::exception_ptr error) noexcept {
  try {
    std::string what = "unknown exception";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
      what = thrown.what();
    } catch (...) {
    }
    log_line(std::string(name) + "_panicked:" + log_safe_text(what));
  } catch (...) {
    // Nothing is left to report with.
  }
}

namespace {

gboolean run_posted(gpointer data) {
  // A task that throws is logged and dropped; what it held (a call's answer slot) answers as it
  // is released, and the loop goes on with the next task.
  guard_callback("main_thread_task", [data] { (*static_cast<std::function<void()>*>(data))(); });
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

std::string random_token(std::size_t bytes) {
  std::vector<std::byte> buffer(bytes);
  if (auto filled = platform::fill_random(buffer); !filled) {
    // Without the kernel's random source no secret can be made; going on with a guessable
    // one would defeat its purpose.
    log_line("framework_random_failed:" + filled.error().text());
    std::abort();
  }
  return common::base64url_encode_no_pad(
      std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), buffer.size()));
}

}  // namespace

void AssetWorkers::start(std::size_t count) {
  std::lock_guard guard(mutex_);
  stopping_ = false;
  for (std::size_t i = threads_.size(); i < count; ++i) {
    auto thread = common::spawn_named("quillory-asset-" + std::to_string(i), [this] {
      for (;;) {
        std::function<void()> job;
        {
          std::unique_lock lock(mutex_);
          wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
          if (jobs_.empty()) return;
          job = std::move(jobs_.front());
          jobs_.pop_front();
        }
        // What a job throws must not end the process from a worker thread.
        guard_callback("asset_worker_job", job);
      }
    });
    if (thread) threads_.push_back(std::move(*thread));
  }
}

void AssetWorkers::submit(std::function<void()> job) {
  {
    std::lock_guard guard(mutex_);
    if (threads_.empty() || stopping_) {
      // No worker: the job runs here rather than being lost.
      job = std::move(job);
    } else {
      jobs_.push_back(std::move(job));
      wake_.notify_one();
      return;
    }
  }
  job();
}

void AssetWorkers::stop() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
    wake_.notify_all();
  }
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
  jobs_.clear();
}

bool AppCore::post(std::function<void()> task) {
  std::lock_guard guard(queue_mutex_);
  if (!accepting_) return false;
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)), free_posted);
  return true;
}

void AppCore::close_queue_and_drain() {
  {
    std::lock_guard guard(queue_mutex_);
    accepting_ = false;
  }
  // Everything posted before the queue closed still runs, so no caller waits forever.
  for (int round = 0; round < 10000 && g_main_context_pending(nullptr); ++round) {
    g_main_context_iteration(nullptr, FALSE);
  }
}

void AppCore::dispatch_run_event(RunEvent& event) {
  if (run_handler) run_handler(handle(), event);
}

void AppCore::request_exit(std::optional<int> code) {
  if (exiting) return;
  RunEvent event;
  event.kind = RunEventKind::exit_requested;
  event.exit_code = code;
  dispatch_run_event(event);
  if (event.prevented()) {
    restart_requested = false;
    return;
  }
  begin_exit(code.value_or(0));
}

void AppCore::begin_exit(int code) {
  if (exiting) return;
  exiting = true;
  exit_code = code;
  std::vector<std::string> labels;
  for (const auto& [label, state] : views) labels.push_back(label);
  for (const std::string& label : labels) {
    if (ViewState* state = find_view(label)) destroy_view(*state);
  }
  RunEvent event;
  event.kind = RunEventKind::exit;
  event.exit_code = code;
  dispatch_run_event(event);
  if (loop != nullptr) g_main_loop_quit(loop);
}

void AppCore::deliver_event(std::string_view target_label, bool targeted, std::string_view event,
                            const nlohmann::json& payload) {
  for (auto& [label, state] : views) {
    if (targeted && label != target_label) continue;
    if (!state->listened_events.contains(event)) continue;
    emit_to_view(*state, event, payload);
  }
  std::vector<NativeListener> listeners;
  {
    std::lock_guard guard(listener_mutex);
    for (const NativeListener& listener : native_listeners) {
      if (listener.event == event) listeners.push_back(listener);
    }
  }
  for (const NativeListener& listener : listeners) listener.handler(event, payload);
}

void AppCore::report_open_urls(const std::vector<std::string>& urls) {
  if (urls.empty()) return;
  std::vector<OpenUrlHandler> handlers = open_url_handlers;
  for (const OpenUrlHandler& handler : handlers) handler(urls);
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Handle

const ApplicationConfiguration& AppHandle::config() const { return core_->context.config; }
const PackageInformation& AppHandle::package_info() const { return core_->context.package_info; }
const InterfacePermissionAuthority& AppHandle::authority() const { return *core_->context.authority; }

bool AppHandle::manage_erased(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard guard(core_->state_mutex);
  return core_->managed.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> AppHandle::state_erased(std::type_index type) const {
  std::lock_guard guard(core_->state_mutex);
  auto found = core_->managed.find(type);
  return found == core_->managed.end() ? nullptr : found->second;
}

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  std::string wanted(label);
  auto core = core_;
  auto exists = core_->call_on_main<bool>([core, wanted]() -> common::Result<bool> {
    return core->find_view(wanted) != nullptr;
  });
  if (!exists || !*exists) return std::nullopt;
  return Window(core_, wanted);
}

std::vector<Window> AppHandle::windows() const {
  auto core = core_;
  auto labels = core_->call_on_main<std::vector<std::string>>([core]() -> common::Result<std::vector<std::string>> {
    std::vector<std::string> out;
    for (const auto& [label, state] : core->views) out.push_back(label);
    return out;
  });
  std::vector<Window> out;
  if (labels) {
    for (std::string& label : *labels) out.push_back(Window(core_, std::move(label)));
  }
  return out;
}

common::Result<Window> AppHandle::create_window(const WindowConfig& config) const {
  auto core = core_;
  auto made = core_->call_on_main<std::string>([core, config]() -> common::Result<std::string> {
    if (core->exiting) return common::fail("framework_not_running");
    auto state = core->create_view(config);
    if (!state) return std::unexpected(state.error());
    return (*state)->label;
  });
  if (!made) return std::unexpected(made.error());
  return Window(core_, std::move(*made));
}

common::Result<void> AppHandle::emit(std::string_view event, const nlohmann::json& payload) const {
  if (!valid_event_name(event)) return common::fail("framework_event_name_invalid", event);
  auto core = core_;
  std::string name(event);
  if (!core_->post([core, name, payload] { core->deliver_event({}, false, name, payload); })) {
    return common::fail("framework_not_running");
  }
  return common::ok();
}

common::Result<void> AppHandle::emit_to(std::string_view label, std::string_view event,
                                        const nlohmann::json& payload) const {
  if (!valid_event_name(event)) return common::fail("framework_event_name_invalid", event);
  auto core = core_;
  std::string name(event);
  std::string target(label);
  if (!core_->post([core, target, name, payload] { core->deliver_event(target, true, name, payload); })) {
    return common::fail("framework_not_running");
  }
  return common::ok();
}

ListenerId AppHandle::listen(std::string event, EventHandler handler) const {
  ListenerId id = core_->next_listener.fetch_add(1);
  std::lock_guard guard(core_->listener_mutex);
  core_->native_listeners.push_back(detail::NativeListener{id, std::move(event), std::move(handler)});
  return id;
}

void AppHandle::unlisten(ListenerId id) const {
  std::lock_guard guard(core_->listener_mutex);
  std::erase_if(core_->native_listeners, [id](const detail::NativeListener& listener) { return listener.id == id; });
}

void AppHandle::exit(int code) const {
  auto core = core_;
  core_->post([core, code] { core->request_exit(code); });
}

void AppHandle::request_restart() const {
  auto core = core_;
  core_->post([core] {
    core->restart_requested = true;
    core->request_exit(0);
  });
}

bool AppHandle::run_on_main_thread(std::function<void()> task) const { return core_->post(std::move(task)); }

std::vector<std::string> AppHandle::deep_link_current() const {
  return links_in_arguments(core_->arguments, core_->context.config.deep_link_schemes());
}

void AppHandle::on_open_url(OpenUrlHandler handler) const {
  auto core = core_;
  core_->call_on_main<bool>([core, handler = std::move(handler)]() mutable -> common::Result<bool> {
    core->open_url_handlers.push_back(std::move(handler));
    return true;
  });
}

void AppHandle::handle_deep_link_arguments(const std::vector<std::string>& arguments) const {
  auto links = links_in_arguments(arguments, core_->context.config.deep_link_schemes());
  if (links.empty()) return;
  auto core = core_;
  if (core_->on_main_thread()) {
    core_->report_open_urls(links);
  } else {
    core_->post([core, links] { core->report_open_urls(links); });
  }
}

common::Result<void> AppHandle::register_deep_link_schemes() const {
  char* executable = g_file_read_link("/proc/self/exe", nullptr);
  if (executable == nullptr) return common::fail("deep_link_register_failed", "executable");
  SchemeRegistration registration{core_->context.config.identifier, core_->context.config.product_name, executable,
                                  core_->context.config.deep_link_schemes()};
  g_free(executable);
  return register_url_schemes(registration, default_desktop_entry_paths());
}

std::vector<std::string> AppHandle::last_drop_paths() const {
  std::lock_guard guard(core_->drop_mutex);
  return core_->last_drop_paths;
}

std::optional<ResolvedAsset> AppHandle::resolve_asset(std::string_view request_path) const {
  return framework::resolve_asset(*core_->context.assets, request_path, core_->context.config.app.security.csp,
                                  detail::log_line);
}

// ---------------------------------------------------------------------------------------------
// Builder and application

struct Builder::Options {
  std::vector<std::string> arguments;
  SecondLaunchHandler second_launch;
  std::unique_ptr<SingleInstanceServer> claimed_single_instance;
  std::vector<std::pair<std::string, UriSchemeHandler>> protocols;
  SetupHook setup;
  InvokeHandler invoke;
  PageLoadHandler page_load;
  std::string data_directory;
  bool console_to_stdout = false;
};

Builder::Builder() : options_(std::make_unique<Options>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::arguments(std::vector<std::string> argv) {
  options_->arguments = std::move(argv);
  return *this;
}
Builder& Builder::single_instance(SecondLaunchHandler handler) {
  options_->second_launch = std::move(handler);
  return *this;
}
Builder& Builder::single_instance(SecondLaunchHandler handler, std::unique_ptr<SingleInstanceServer> claimed) {
  options_->second_launch = std::move(handler);
  options_->claimed_single_instance = std::move(claimed);
  return *this;
}
Builder& Builder::uri_scheme_protocol(std::string scheme, UriSchemeHandler handler) {
  options_->protocols.emplace_back(std::move(scheme), std::move(handler));
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  options_->setup = std::move(hook);
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  options_->invoke = std::move(handler);
  return *this;
}
Builder& Builder::on_page_load(PageLoadHandler handler) {
  options_->page_load = std::move(handler);
  return *this;
}
Builder& Builder::data_directory(std::string path) {
  options_->data_directory = std::move(path);
  return *this;
}
Builder& Builder::console_to_stdout(bool on) {
  options_->console_to_stdout = on;
  return *this;
}

common::Result<App> Builder::build(ApplicationContext context) {
  if (!context.assets || !context.authority) return common::fail("framework_context_incomplete");
  auto core = std::make_shared<detail::AppCore>();
  core->main_thread = std::this_thread::get_id();
  core->arguments = std::move(options_->arguments);
  if (char* folder = g_get_current_dir(); folder != nullptr) {
    core->working_folder = folder;
    g_free(folder);
  }
  core->invoke_handler = std::move(options_->invoke);
  core->page_load_handler = std::move(options_->page_load);
  core->setup_hook = std::move(options_->setup);
  core->second_launch_handler = std::move(options_->second_launch);
  core->protocols = std::move(options_->protocols);
  core->console_to_stdout = options_->console_to_stdout;
  core->data_directory = options_->data_directory.empty()
                             ? std::string(g_get_user_data_dir()) + "/" + context.config.identifier + "/webview"
                             : options_->data_directory;
  core->context = std::move(context);

  if (core->second_launch_handler) {
    std::unique_ptr<SingleInstanceServer> server = std::move(options_->claimed_single_instance);
    if (!server) {
      SecondLaunch launch{core->arguments, core->working_folder};
      auto claimed = SingleInstanceServer::claim(single_instance_folder(core->context.config.identifier), launch);
      // Only the copy that holds the guard's lock may start.
      if (!claimed) return common::fail("framework_single_instance_unavailable", claimed.error().text());
      if (std::holds_alternative<HandedOver>(*claimed)) {
        core->handed_over = true;
        return App(core);
      }
      if (auto* silent = std::get_if<NotAnswering>(&*claimed)) {
        return common::fail("framework_single_instance_not_answering", silent->reason);
      }
      server = std::move(std::get<std::unique_ptr<SingleInstanceServer>>(*claimed));
    }
    {
      core->single_instance = std::move(server);
      std::weak_ptr<detail::AppCore> weak = core;
      auto started = core->single_instance->start([weak](SecondLaunch launch) {
        auto core = weak.lock();
        if (!core) return;
        core->post([core, launch = std::move(launch)]() mutable {
          if (core->second_launch_handler) {
            core->second_launch_handler(core->handle(), std::move(launch.arguments), std::move(launch.working_folder));
          }
        });
      });
      if (!started) detail::log_line(started.error().text());
    }
  }

  // The desktop matches windows to the program's .desktop entry by this name.
  if (g_get_prgname() == nullptr) g_set_prgname(core->context.config.identifier.c_str());
  g_set_application_name(core->context.config.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return common::fail("framework_display_unavailable");
  core->invoke_key = detail::random_token(32);
  core->event_hook = "__ql_event_" + detail::random_token(18);
  return App(core);
}

App::~App() = default;

bool App::handed_to_running_copy() const { return core_ && core_->handed_over; }

AppHandle App::handle() const { return AppHandle(core_); }

namespace {

void restart_program(detail::AppCore& core) {
  if (core.single_instance) core.single_instance->stop();
  char* executable = g_file_read_link("/proc/self/exe", nullptr);
  if (executable == nullptr || core.arguments.empty()) {
    detail::log_line("framework_restart_failed:executable");
    g_free(executable);
    return;
  }
  std::vector<char*> argv;
  argv.push_back(executable);
  for (std::size_t i = 1; i < core.arguments.size(); ++i) argv.push_back(core.arguments[i].data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  const char* folder = core.working_folder.empty() ? nullptr : core.working_folder.c_str();
  if (!g_spawn_async(folder, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    detail::log_line(std::string("framework_restart_failed:") + (error != nullptr ? error->message : "spawn"));
    g_clear_error(&error);
  }
  g_free(executable);
}

void tear_down(detail::AppCore& core) {
  core.exiting = true;
  std::vector<std::string> labels;
  for (const auto& [label, state] : core.views) labels.push_back(label);
  for (const std::string& label : labels) {
    if (detail::ViewState* state = core.find_view(label)) core.destroy_view(*state);
  }
  core.close_queue_and_drain();
  core.asset_workers.stop();
  if (core.web_context != nullptr) {
    g_object_unref(core.web_context);
    core.web_context = nullptr;
  }
  if (core.loop != nullptr) {
    g_main_loop_unref(core.loop);
    core.loop = nullptr;
  }
  // Pending answers of the web processes that were just let go.
  for (int round = 0; round < 1000 && g_main_context_pending(nullptr); ++round) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace

int App::run(RunEventHandler handler) {
  if (!core_ || core_->handed_over) return 0;
  detail::AppCore& core = *core_;
  if (!core.on_main_thread()) {
    detail::log_line("framework_run_failed:not the thread that built the application");
    return 1;
  }
  core.run_handler = std::move(handler);
  if (auto started = core.start_web_context(); !started) {
    detail::log_line(started.error().text());
    tear_down(core);
    return 1;
  }
  core.asset_workers.start(2);
  core.context.assets->setup();

  for (const WindowConfig& config : core.context.config.app.windows) {
    if (!config.create) continue;
    if (auto made = core.create_view(config); !made) {
      detail::log_line("framework_window_failed:" + made.error().text());
      tear_down(core);
      return 1;
    }
  }
  if (core.setup_hook) {
    if (auto done = core.setup_hook(core.handle()); !done) {
      detail::log_line("framework_setup_failed:" + done.error().text());
      tear_down(core);
      return 1;
    }
  }
  RunEvent ready;
  ready.kind = RunEventKind::ready;
  core.dispatch_run_event(ready);

  if (!core.exiting) {
    core.loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(core.loop);
  }
  int code = core.exit_code;
  bool restart = core.restart_requested;
  tear_down(core);
  if (restart) restart_program(core);
  if (core.single_instance) core.single_instance->stop();
  return code;
}

}  // namespace quillory::framework
