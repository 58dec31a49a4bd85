#pragma once
// What the compared-forms benchmarks share: the folder under test (from the command line, so one
// benchmark runs on a disk and on a tmpfs), and rounds in which our form and its baseline run
// interleaved, each round giving one ratio; the min / median / max of the ratios is printed.
//
// Every baseline is the fastest honest way to do the same work, written straight on the
// system calls, so that a ratio never looks better than our own cost.

#include <sys/statfs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::bench {

// The folder named by the first argument that is not an option, else $QUILLORY_BENCH_DIR, else
// the system's temporary folder.
inline std::filesystem::path folder_under_test(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!argument.starts_with("--")) return std::filesystem::path(argument);
  }
  if (const char* configured = std::getenv("QUILLORY_BENCH_DIR")) return std::filesystem::path(configured);
  return std::filesystem::temp_directory_path();
}

// The value of "--name=value", or `fallback`.
inline int int_option(int argc, char** argv, std::string_view name, int fallback) {
  const std::string prefix = "--" + std::string(name) + "=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with(prefix)) return std::atoi(argv[i] + prefix.size());
  }
  return fallback;
}

// "tmpfs", "ext4", ... of the folder, for the report.
inline std::string file_system_of(const std::filesystem::path& folder) {
  struct statfs facts {};
  if (::statfs(folder.c_str(), &facts) != 0) return "unknown";
  switch (static_cast<unsigned long>(facts.f_type)) {
    case 0x01021994UL: return "tmpfs";
    case 0xEF53UL: return "ext4";
    case 0x58465342UL: return "xfs";
    case 0x9123683EUL: return "btrfs";
    case 0x794C7630UL: return "overlay";
    default: return "other";
  }
}

// A new folder inside `base`, named `prefix` and a random number.
inline std::filesystem::path make_bench_folder(const std::filesystem::path& base, std::string_view prefix) {
  std::random_device random;
  auto path = base / (std::string(prefix) + std::to_string(random()));
  std::filesystem::create_directories(path);
  return path;
}

using Clock = std::chrono::steady_clock;

// Seconds one call of `work` takes.
inline double time_once(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Spread {
  double min = 0, median = 0, max = 0;
};

inline Spread spread_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) return {};
  const std::size_t n = values.size();
  const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {values.front(), median, values.back()};
}

// Runs `rounds` rounds; in each, `ours` and `baseline` run once each, in an order that
// alternates from round to round, each answering the seconds its measured part took, and the
// round's ratio is ours / baseline. Prints the ratios' min / median / max and each side's
// median time (divided by `per` units, named `unit`), and answers the median ratio.
inline double compare_timed(std::string_view label, double goal, int rounds, const std::function<double()>& ours,
                            const std::function<double()>& baseline, double per = 1, std::string_view unit = "run") {
  std::vector<double> ratios, our_times, base_times;
  for (int round = 0; round < rounds; ++round) {
    double our_time = 0, base_time = 0;
    if (round % 2 == 0) {
      our_time = ours();
      base_time = baseline();
    } else {
      base_time = baseline();
      our_time = ours();
    }
    ratios.push_back(our_time / base_time);
    our_times.push_back(our_time / per);
    base_times.push_back(base_time / per);
  }
  const Spread ratio = spread_of(ratios);
  const Spread our = spread_of(our_times);
  const Spread base = spread_of(base_times);
  const bool micro = our.median < 1e-3;
  const double scale = micro ? 1e6 : 1e3;
  const char* time_unit = micro ? "us" : "ms";
  std::printf("%.*s: ratio min %.3f median %.3f max %.3f over %d rounds (goal: median <= %.2f, %s)\n",
              static_cast<int>(label.size()), label.data(), ratio.min, ratio.median, ratio.max, rounds, goal,
              ratio.median <= goal ? "met" : "NOT met");
  std::printf("    ours %.1f %s, baseline %.1f %s per %.*s (medians)\n", our.median * scale, time_unit,
              base.median * scale, time_unit, static_cast<int>(unit.size()), unit.data());
  std::fflush(stdout);
  return ratio.median;
}

// The same, timing each side's whole call.
inline double compare(std::string_view label, double goal, int rounds, const std::function<void()>& ours,
                      const std::function<void()>& baseline, double per = 1, std::string_view unit = "run") {
  return compare_timed(
      label, goal, rounds, [&] { return time_once(ours); }, [&] { return time_once(baseline); }, per, unit);
}

}  // namespace quillory::bench
