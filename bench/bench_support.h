#pragma once
// What the compared-forms benchmarks share: a fresh folder in the temp folder, a reporter that
// keeps each run's median, and a start that interleaves the repetitions of the forms.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::bench {

// A new folder in the temp folder (its file system's real costs are what is measured), named
// `prefix` and a random number.
inline std::filesystem::path make_bench_folder(std::string_view prefix) {
  std::random_device random;
  auto path = std::filesystem::temp_directory_path() / (std::string(prefix) + std::to_string(random()));
  std::filesystem::create_directories(path);
  return path;
}

// A console reporter that also keeps the median real time of each run, by its full name
// (arguments included) and by its function name, so ratios can be printed at the end.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.aggregate_name != "median") continue;
      by_run_[run.run_name.str()] = run.GetAdjustedRealTime();
      by_function_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }

 protected:
  std::optional<double> median_of_run(const std::string& run_name) const { return find(by_run_, run_name); }
  std::optional<double> median_of_function(const std::string& function_name) const {
    return find(by_function_, function_name);
  }

 private:
  static std::optional<double> find(const std::map<std::string, double>& medians, const std::string& key) {
    auto found = medians.find(key);
    if (found == medians.end()) return std::nullopt;
    return found->second;
  }
  std::map<std::string, double> by_run_;
  std::map<std::string, double> by_function_;
};

// Initializes the library with random interleaving on: the compared forms' costs drift with
// the disk's other work, and interleaving their repetitions keeps that drift out of the ratio.
// A flag given on the command line still wins.
inline void initialize_interleaved(int argc, char** argv) {
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> arguments(argv, argv + argc);
  arguments.insert(arguments.begin() + 1, interleave);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
}

}  // namespace quillory::bench
