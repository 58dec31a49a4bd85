// The desktop framework against bare WebKitGTK, measured in one run on one X server:
//   - the round trip of a trivial command page -> native -> page (p50 and p99 over 10,000
//     sequential calls, taken natively as the gap between consecutive calls);
//   - the time from process start to the page's load event reaching native code.
// Goals: round trip p50 at most 1.3x the bare program's; start to loaded page at most 1.2x.
//
//   bench_framework [--calls N] [--starts N] [--rounds N]   starts its own Xvfb unless DISPLAY is set
//   bench_framework --child start|roundtrip DATA_FOLDER [CALLS]   (the framework program)

#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "framework/app.h"
#include "lib/app_config.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace quillory;

// --- the framework program --------------------------------------------------------------------

constexpr std::string_view kPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>bench</title>"
    "<script src=\"/bench.js\" defer></script></head><body></body></html>";

constexpr std::string_view kScript = R"JS(
const internals = window.__QUILLORY_INTERNALS__;
window.addEventListener('load', async () => {
  const mode = await internals.invoke('loaded', {});
  if (mode !== 'roundtrip') return;
  const calls = await internals.invoke('calls', {});
  for (let i = 0; i < calls; i++) await internals.invoke('ping', { i: i });
  await internals.invoke('done', {});
});
)JS";

class BenchAssets : public framework::InterfaceAssets {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    std::string_view body = path == "/index.html" ? kPage : path == "/bench.js" ? kScript : std::string_view();
    if (body.empty()) return std::nullopt;
    return std::vector<std::uint8_t>(body.begin(), body.end());
  }
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const override { return {}; }
  std::vector<framework::CspHash> csp_hashes(std::string_view) const override { return {}; }
};

int run_child(const std::string& mode, const std::string& data, long calls, std::vector<std::string> argv) {
  framework::ApplicationContext context = lib::generate_app_context();
  context.assets = std::make_unique<BenchAssets>();
  std::vector<Clock::time_point> pings;
  pings.reserve(static_cast<std::size_t>(calls));
  framework::Builder builder;
  builder.arguments(std::move(argv))
      .data_directory(data)
      .single_instance([](const framework::AppHandle&, std::vector<std::string>, std::string) {})
      .invoke_handler([&](const framework::AppHandle& app, framework::Invoke& invoke) {
        const std::string& command = invoke.command;
        if (command == "ping") {
          pings.push_back(Clock::now());
          invoke.responder.resolve_json_text("null");
        } else if (command == "loaded") {
          std::cout << "loaded" << std::endl;
          invoke.responder.resolve(mode == "roundtrip" ? "roundtrip" : "start");
          if (mode != "roundtrip") app.exit(0);
        } else if (command == "calls") {
          invoke.responder.resolve(calls);
        } else if (command == "done") {
          std::vector<double> gaps;
          for (std::size_t i = 1; i < pings.size(); ++i) {
            gaps.push_back(std::chrono::duration<double, std::micro>(pings[i] - pings[i - 1]).count());
          }
          std::sort(gaps.begin(), gaps.end());
          double p50 = gaps.empty() ? 0 : gaps[gaps.size() / 2];
          double p99 = gaps.empty() ? 0 : gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)];
          std::cout << "roundtrip " << p50 << " " << p99 << std::endl;
          invoke.responder.resolve(nullptr);
          app.exit(0);
        } else {
          return false;
        }
        return true;
      });
  auto app = builder.build(std::move(context));
  if (!app) {
    std::cerr << app.error().text() << "\n";
    return 1;
  }
  return app->run();
}

// --- the driver ---------------------------------------------------------------------------------

struct Child {
  GSubprocess* process = nullptr;
  GDataInputStream* output = nullptr;
  ~Child() {
    if (process != nullptr) {
      g_subprocess_force_exit(process);
      g_subprocess_wait(process, nullptr, nullptr);
      g_object_unref(output);
      g_object_unref(process);
    }
  }
  std::string line() {
    char* text = g_data_input_stream_read_line(output, nullptr, nullptr, nullptr);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
  }
};

bool spawn(Child& child, const std::vector<std::string>& argv, const std::string& runtime_folder, bool quiet = false) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(
      quiet ? static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)
            : G_SUBPROCESS_FLAGS_STDOUT_PIPE);
  g_subprocess_launcher_setenv(launcher, "XDG_RUNTIME_DIR", runtime_folder.c_str(), TRUE);
  std::vector<const char*> args;
  for (const std::string& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  child.process = g_subprocess_launcher_spawnv(launcher, args.data(), nullptr);
  g_object_unref(launcher);
  if (child.process == nullptr) return false;
  child.output = g_data_input_stream_new(g_subprocess_get_stdout_pipe(child.process));
  return true;
}

// Milliseconds from spawning the program to its "loaded" line.
double time_to_loaded(const std::vector<std::string>& argv, const std::string& runtime_folder) {
  Child child;
  auto start = Clock::now();
  if (!spawn(child, argv, runtime_folder)) return -1;
  std::string line = child.line();
  auto end = Clock::now();
  if (line != "loaded") return -1;
  g_subprocess_wait(child.process, nullptr, nullptr);
  return std::chrono::duration<double, std::milli>(end - start).count();
}

std::pair<double, double> round_trip(const std::vector<std::string>& argv, const std::string& runtime_folder) {
  Child child;
  if (!spawn(child, argv, runtime_folder)) return {-1, -1};
  for (std::string line = child.line(); !line.empty(); line = child.line()) {
    double p50 = 0, p99 = 0;
    if (std::sscanf(line.c_str(), "roundtrip %lf %lf", &p50, &p99) == 2) return {p50, p99};
  }
  return {-1, -1};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

std::string self_path(const char* argv0) {
  char* path = g_file_read_link("/proc/self/exe", nullptr);
  std::string out = path != nullptr ? path : argv0;
  g_free(path);
  return out;
}

int run_driver(const char* argv0, long calls, int starts, int rounds) {
  Child xvfb;
  if (g_getenv("DISPLAY") == nullptr) {
    if (!spawn(xvfb, {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, "/tmp", true)) {
      std::cerr << "bench_framework: Xvfb could not start\n";
      return 1;
    }
    std::string number = xvfb.line();
    if (number.empty()) {
      std::cerr << "bench_framework: Xvfb did not report a display\n";
      return 1;
    }
    g_setenv("DISPLAY", (":" + number).c_str(), TRUE);
  }
  char* temp = g_dir_make_tmp("quillory-bench-XXXXXX", nullptr);
  std::string root = temp;
  g_free(temp);
  std::string runtime = root + "/run";
  g_mkdir_with_parents(runtime.c_str(), 0700);
  std::string self = self_path(argv0);
  std::string bare = QUILLORY_BENCH_BARE;
  std::string count = std::to_string(calls);
  auto framework_args = [&](const char* mode) {
    return std::vector<std::string>{self, "--child", mode, root + "/framework", count};
  };
  auto bare_args = [&](const char* mode) { return std::vector<std::string>{bare, mode, root + "/bare", count}; };

  // One start of each first, so that both find the libraries in the page cache.
  time_to_loaded(framework_args("start"), runtime);
  time_to_loaded(bare_args("start"), runtime);
  std::vector<double> framework_starts, bare_starts;
  for (int i = 0; i < starts; ++i) {
    framework_starts.push_back(time_to_loaded(framework_args("start"), runtime));
    bare_starts.push_back(time_to_loaded(bare_args("start"), runtime));
  }
  // Round trips alternate too; each figure is the median over the rounds.
  std::vector<double> framework_p50s, framework_p99s, bare_p50s, bare_p99s;
  for (int i = 0; i < rounds; ++i) {
    auto [framework_p50, framework_p99] = round_trip(framework_args("roundtrip"), runtime);
    auto [bare_p50, bare_p99] = round_trip(bare_args("roundtrip"), runtime);
    framework_p50s.push_back(framework_p50);
    framework_p99s.push_back(framework_p99);
    bare_p50s.push_back(bare_p50);
    bare_p99s.push_back(bare_p99);
  }
  double framework_p50 = median(framework_p50s), framework_p99 = median(framework_p99s);
  double bare_p50 = median(bare_p50s), bare_p99 = median(bare_p99s);

  double framework_start = median(framework_starts);
  double bare_start = median(bare_starts);
  std::printf("round trip page -> native -> page, %ld sequential calls (microseconds, median of %d runs)\n", calls,
              rounds);
  std::printf("  framework  p50 %8.1f  p99 %8.1f\n", framework_p50, framework_p99);
  std::printf("  bare       p50 %8.1f  p99 %8.1f\n", bare_p50, bare_p99);
  std::printf("  ratio      p50 %8.2f  p99 %8.2f   (goal: p50 <= 1.30)\n", framework_p50 / bare_p50,
              framework_p99 / bare_p99);
  std::printf("process start -> page load event (milliseconds, median of %d)\n", starts);
  std::printf("  framework  %8.1f\n", framework_start);
  std::printf("  bare       %8.1f\n", bare_start);
  std::printf("  ratio      %8.2f   (goal: <= 1.20)\n", framework_start / bare_start);

  gchar* command[] = {const_cast<gchar*>("rm"), const_cast<gchar*>("-rf"), const_cast<gchar*>(root.c_str()), nullptr};
  g_spawn_sync(nullptr, command, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (args.size() >= 4 && args[1] == "--child") {
    long calls = args.size() > 4 ? std::stol(args[4]) : 10000;
    return run_child(args[2], args[3], calls, args);
  }
  long calls = 10000;
  int starts = 7;
  int rounds = 3;
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--calls") calls = std::stol(args[i + 1]);
    if (args[i] == "--starts") starts = std::stoi(args[i + 1]);
    if (args[i] == "--rounds") rounds = std::stoi(args[i + 1]);
  }
  return run_driver(argv[0], calls, starts, rounds);
}
