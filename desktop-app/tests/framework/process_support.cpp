#include "process_support.h"

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillory::framework::testing {

namespace {

// Cancels `cancellable` when `timeout` passes before done() is called.
class Deadline {
 public:
  Deadline(GCancellable* cancellable, std::chrono::milliseconds timeout)
      : thread_([this, cancellable, timeout] {
          std::unique_lock lock(mutex_);
          if (!changed_.wait_for(lock, timeout, [this] { return done_; })) g_cancellable_cancel(cancellable);
        }) {}
  ~Deadline() {
    {
      std::lock_guard guard(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

TempDir::TempDir() {
  char* made = g_dir_make_tmp("quillory-framework-XXXXXX", nullptr);
  path_ = made != nullptr ? made : "";
  g_free(made);
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  GFile* root = g_file_new_for_path(path_.c_str());
  // Depth-first removal through GIO.
  std::vector<GFile*> stack{G_FILE(g_object_ref(root))};
  std::vector<GFile*> order;
  while (!stack.empty()) {
    GFile* file = stack.back();
    stack.pop_back();
    order.push_back(file);
    GFileEnumerator* children = g_file_enumerate_children(file, G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                                          G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
    if (children == nullptr) continue;
    while (GFileInfo* info = g_file_enumerator_next_file(children, nullptr, nullptr)) {
      GFile* child = g_file_get_child(file, g_file_info_get_name(info));
      if (g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY) {
        stack.push_back(child);
      } else {
        g_file_delete(child, nullptr, nullptr);
        g_object_unref(child);
      }
      g_object_unref(info);
    }
    g_object_unref(children);
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    g_file_delete(*it, nullptr, nullptr);
    g_object_unref(*it);
  }
  g_object_unref(root);
}

struct ChildProcess::State {
  GSubprocess* process = nullptr;
  GDataInputStream* output = nullptr;
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  const std::map<std::string, std::string>& environment, bool quiet) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(
      quiet ? static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)
            : G_SUBPROCESS_FLAGS_STDOUT_PIPE);
  for (const auto& [name, value] : environment) g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
  std::vector<const char*> args;
  for (const std::string& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  g_object_unref(launcher);
  if (process == nullptr) {
    g_clear_error(&error);
    return nullptr;
  }
  auto state = std::make_unique<State>();
  state->process = process;
  state->output = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process));
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(state)));
}

ChildProcess::~ChildProcess() {
  if (!state_) return;
  if (wait(std::chrono::milliseconds(0)) == std::nullopt) {
    kill();
    wait(std::chrono::seconds(10));
  }
  g_object_unref(state_->output);
  g_object_unref(state_->process);
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  GCancellable* cancellable = g_cancellable_new();
  char* line = nullptr;
  {
    Deadline deadline(cancellable, timeout);
    line = g_data_input_stream_read_line(state_->output, nullptr, cancellable, nullptr);
  }
  g_object_unref(cancellable);
  if (line == nullptr) return std::nullopt;
  std::string text(line);
  g_free(line);
  return text;
}

std::optional<std::string> ChildProcess::read_until(const std::string& prefix, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto line = read_line(left);
    if (!line) return std::nullopt;
    if (line->starts_with(prefix)) return line;
  }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  GCancellable* cancellable = g_cancellable_new();
  gboolean ended = FALSE;
  if (timeout.count() == 0) {
    g_cancellable_cancel(cancellable);
    ended = g_subprocess_wait(state_->process, cancellable, nullptr);
  } else {
    Deadline deadline(cancellable, timeout);
    ended = g_subprocess_wait(state_->process, cancellable, nullptr);
  }
  g_object_unref(cancellable);
  if (!ended) return std::nullopt;
  if (g_subprocess_get_if_exited(state_->process)) return g_subprocess_get_exit_status(state_->process);
  return 128 + g_subprocess_get_term_sig(state_->process);
}

void ChildProcess::kill() { g_subprocess_force_exit(state_->process); }

std::optional<std::string> private_display(std::string* why) {
  static std::unique_ptr<ChildProcess> server;
  static std::optional<std::string> display;
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    gchar* program = g_find_program_in_path("Xvfb");
    if (program == nullptr) {
      failure = "Xvfb is not installed";
    } else {
      // -displayfd: the server picks a free display number and writes it once it is ready.
      server = ChildProcess::start({program, "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {}, true);
      g_free(program);
      auto number = server ? server->read_line(std::chrono::seconds(20)) : std::nullopt;
      if (!number || number->empty()) {
        failure = "Xvfb did not start";
        server.reset();
      } else {
        display = ":" + *number;
        g_setenv("DISPLAY", display->c_str(), TRUE);
        g_unsetenv("WAYLAND_DISPLAY");
      }
    }
  }
  if (!display && why != nullptr) *why = failure;
  return display;
}

}  // namespace quillory::framework::testing
