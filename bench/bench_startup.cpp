// Start-up of the whole program against bare WebKitGTK, in one run on one X server: from
// spawning quillory-desktop to the interface's first content (the page's console line
// "quillory_startup_mark:first_content", which the program writes out when
// QUILLORY_CONSOLE_TO_STDOUT is set), against spawning bench_framework_bare to its page's load
// event reaching native code. The two alternate, several rounds, first with profiles kept from
// start to start (after one warm-up start of each), then with fresh profiles. Goal: the
// median ratio at most 1.5.
//
//   bench_startup [--rounds=N] [--fresh-rounds=N]   starts its own Xvfb unless DISPLAY is set

#include <gio/gio.h>
#include <glib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Child {
  GSubprocess* process = nullptr;
  GDataInputStream* output = nullptr;
  ~Child() {
    if (process == nullptr) return;
    g_subprocess_force_exit(process);
    g_subprocess_wait(process, nullptr, nullptr);
    if (output != nullptr) g_object_unref(output);
    g_object_unref(process);
  }
  // The next line of the child's merged output; none at its end.
  std::optional<std::string> line() {
    char* text = g_data_input_stream_read_line(output, nullptr, nullptr, nullptr);
    if (text == nullptr) return std::nullopt;
    std::string out = text;
    g_free(text);
    return out;
  }
  // Asks the child to end, then ends it after `patience`.
  void stop(std::chrono::seconds patience) {
    g_subprocess_send_signal(process, SIGTERM);
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
      const auto until = Clock::now() + patience;
      while (!done && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!done) g_subprocess_force_exit(process);
    });
    g_subprocess_wait(process, nullptr, nullptr);
    done = true;
    watchdog.join();
  }
};

bool spawn(Child& child, const std::vector<std::string>& argv, const std::vector<std::string>& environment,
           bool quiet = false) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(
      quiet ? static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)
            : static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE));
  for (std::size_t i = 0; i + 1 < environment.size(); i += 2) {
    g_subprocess_launcher_setenv(launcher, environment[i].c_str(), environment[i + 1].c_str(), TRUE);
  }
  std::vector<const char*> args;
  for (const std::string& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  child.process = g_subprocess_launcher_spawnv(launcher, args.data(), nullptr);
  g_object_unref(launcher);
  if (child.process == nullptr) return false;
  child.output = g_data_input_stream_new(g_subprocess_get_stdout_pipe(child.process));
  return true;
}

// Where the program's start spent its time: spawning to the main page's load starting (the
// native side, up to the web process asking for the page), and the page's own milliseconds
// from its navigation start to the mark (the page side). Missing figures stay negative.
struct Split {
  double native_ms = -1;
  double page_ms = -1;
};

// Seconds from spawning to the first output line holding `mark`; the child is then stopped.
// Ends the benchmark when the mark never comes. With `split`, also notes where the time went.
double time_to_mark(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                    const std::string& mark, Split* split = nullptr) {
  Child child;
  const auto start = Clock::now();
  if (!spawn(child, argv, environment)) {
    std::fprintf(stderr, "bench_startup: %s could not start\n", argv[0].c_str());
    std::exit(1);
  }
  std::atomic<bool> seen{false};
  std::thread watchdog([&] {
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (!seen && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!seen) g_subprocess_force_exit(child.process);
  });
  std::string text;
  while (auto line = child.line()) {
    if (split != nullptr && split->native_ms < 0 && line->find("startup_phase:main_page_started:") != std::string::npos) {
      split->native_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    if (const auto at = line->find(mark); at != std::string::npos) {
      // The page writes "<mark>:<ms since its navigation started>".
      if (split != nullptr && at + mark.size() < line->size() && (*line)[at + mark.size()] == ':') {
        split->page_ms = std::atof(line->c_str() + at + mark.size() + 1);
      }
      seen = true;
      break;
    }
    text += *line + "\n";
    if (text.size() > 65536) text.erase(0, text.size() - 65536);
  }
  const auto end = Clock::now();
  const bool found = seen.exchange(true);
  watchdog.join();
  if (!found) {
    std::fprintf(stderr, "bench_startup: %s never printed \"%s\"; its output:\n%s\n", argv[0].c_str(), mark.c_str(),
                 text.c_str());
    std::exit(1);
  }
  child.stop(std::chrono::seconds(15));
  return std::chrono::duration<double>(end - start).count();
}

// Removes `path` whole. A web process of the start just stopped may still be writing its
// caches (the graphics driver's shader cache) for a moment; a "fresh" profile that kept part
// of them would not be fresh, so the removal is tried again until nothing is left. False when
// something stays.
bool remove_tree(const std::string& path) {
  gchar* command[] = {const_cast<gchar*>("rm"), const_cast<gchar*>("-rf"), const_cast<gchar*>(path.c_str()), nullptr};
  for (int attempt = 0; attempt < 50; ++attempt) {
    g_spawn_sync(nullptr, command, nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fprintf(stderr, "bench_startup: %s could not be removed\n", path.c_str());
  return false;
}

struct Measured {
  std::vector<double> ratios, ours, bare, native, page;
};

void print(const char* label, const Measured& measured, double goal) {
  const auto ratio = quillory::bench::spread_of(measured.ratios);
  const auto ours = quillory::bench::spread_of(measured.ours);
  const auto bare = quillory::bench::spread_of(measured.bare);
  std::printf("%s: ratio min %.3f median %.3f max %.3f over %zu rounds (goal: median <= %.2f, %s)\n", label,
              ratio.min, ratio.median, ratio.max, measured.ratios.size(), goal,
              ratio.median <= goal ? "met" : "NOT met");
  std::printf("    start to first content %.0f ms (min %.0f, max %.0f); bare start to page loaded %.0f ms "
              "(min %.0f, max %.0f)\n",
              ours.median * 1e3, ours.min * 1e3, ours.max * 1e3, bare.median * 1e3, bare.min * 1e3, bare.max * 1e3);
  if (!measured.native.empty() && !measured.page.empty()) {
    const auto native = quillory::bench::spread_of(measured.native);
    const auto page = quillory::bench::spread_of(measured.page);
    std::printf("    of which start to main page started %.0f ms (min %.0f, max %.0f); page navigation to first "
                "content %.0f ms (min %.0f, max %.0f)\n",
                native.median, native.min, native.max, page.median, page.min, page.max);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = quillory::bench::int_option(argc, argv, "rounds", 9);
  const int fresh_rounds = quillory::bench::int_option(argc, argv, "fresh-rounds", 5);

  Child xvfb;
  if (g_getenv("DISPLAY") == nullptr) {
    if (!spawn(xvfb, {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {}, true)) {
      std::fprintf(stderr, "bench_startup: Xvfb could not start\n");
      return 1;
    }
    const std::string number = xvfb.line().value_or("");
    if (number.empty()) {
      std::fprintf(stderr, "bench_startup: Xvfb did not report a display\n");
      return 1;
    }
    g_setenv("DISPLAY", (":" + number).c_str(), TRUE);
  }

  char* temp = g_dir_make_tmp("quillory-bench-startup-XXXXXX", nullptr);
  const std::string root = temp;
  g_free(temp);
  const std::string runtime = root + "/run";
  const std::string home = root + "/home";
  const std::string bare_home = root + "/bare";
  g_mkdir_with_parents(runtime.c_str(), 0700);

  // Each side has user folders of its own (profile, caches such as the graphics driver's
  // shader cache), kept or made fresh alike.
  auto user_folders = [&](const std::string& folder) {
    return std::vector<std::string>{"HOME", folder, "XDG_CONFIG_HOME", folder + "/.config", "XDG_DATA_HOME",
                                    folder + "/.local/share", "XDG_CACHE_HOME", folder + "/.cache", "XDG_STATE_HOME",
                                    folder + "/.local/state", "XDG_RUNTIME_DIR", runtime};
  };
  const std::vector<std::string> program = {QUILLORY_BENCH_PROGRAM};
  std::vector<std::string> program_environment = user_folders(home);
  program_environment.insert(program_environment.end(), {"QUILLORY_CONSOLE_TO_STDOUT", "1"});
  const std::vector<std::string> bare = {QUILLORY_BENCH_BARE, "start", bare_home + "/profile"};
  const std::vector<std::string> bare_environment = user_folders(bare_home);
  const std::string first_content = "quillory_startup_mark:first_content";

  auto measure = [&](int count, bool fresh) {
    Measured measured;
    for (int round = 0; round < count; ++round) {
      if (fresh) {
        // A profile that cannot be made fresh would measure a warm start as a fresh one.
        if (!remove_tree(home) || !remove_tree(bare_home)) std::exit(1);
      }
      double ours = 0, base = 0;
      Split split;
      if (round % 2 == 0) {
        ours = time_to_mark(program, program_environment, first_content, &split);
        base = time_to_mark(bare, bare_environment, "loaded");
      } else {
        base = time_to_mark(bare, bare_environment, "loaded");
        ours = time_to_mark(program, program_environment, first_content, &split);
      }
      measured.ratios.push_back(ours / base);
      measured.ours.push_back(ours);
      measured.bare.push_back(base);
      if (split.native_ms >= 0) measured.native.push_back(split.native_ms);
      if (split.page_ms >= 0) measured.page.push_back(split.page_ms);
    }
    return measured;
  };

  std::printf("start-up: %s to first content against %s to page loaded\n", program[0].c_str(), bare[0].c_str());
  // One start of each first, so that both find their libraries in the page cache and their
  // profiles made.
  time_to_mark(program, program_environment, first_content);
  time_to_mark(bare, bare_environment, "loaded");
  print("kept profile", measure(rounds, false), 1.5);
  if (fresh_rounds > 0) print("fresh profile", measure(fresh_rounds, true), 1.5);

  (void)remove_tree(root);
  return 0;
}
