// The bounded scan against a plain walk of the same tree through the platform layer (a
// getdents64 listing of each folder and an lstat-like facts read of each entry, recursing
// into folders), on a generated tree of 100,000 files in 1,000 folders. Prints the ratio of
// the two medians; the goal is at most 2.0.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "path_policy/project_root.h"
#include "path_policy/scan.h"
#include "platform/directory_listing.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"

namespace {

namespace fs = std::filesystem;
namespace platform = quillory::platform;
using quillory::path_policy::ProjectRoot;

constexpr int folder_count = 1000;
constexpr int files_per_folder = 100;

// The tree, made once per run in the temp folder and opened as a root.
struct BenchTree {
  BenchTree() {
    path = quillory::bench::make_bench_folder("quillory-bench-scan-");
    auto top = platform::open_absolute_directory(path.string());
    if (!top) std::abort();
    platform::OpenOptions create;
    create.access = platform::Access::write;
    create.disposition = platform::Disposition::create_new;
    create.kind = platform::EntryKind::non_directory;
    for (int f = 0; f < folder_count; ++f) {
      const std::string folder = "folder-" + std::to_string(f);
      if (!platform::make_directory_beneath(top->get(), folder, 0755)) std::abort();
      auto dir = platform::open_beneath(
          top->get(), folder, {.access = platform::Access::path_only, .kind = platform::EntryKind::directory});
      if (!dir) std::abort();
      for (int i = 0; i < files_per_folder; ++i) {
        auto file = platform::open_beneath(dir->get(), "file-" + std::to_string(i) + ".txt", create);
        if (!file) std::abort();
      }
    }
    auto opened = quillory::path_policy::open_project_root(path.string());
    if (!opened) {
      std::fprintf(stderr, "cannot open the bench tree: %s\n", opened.error().text().c_str());
      std::abort();
    }
    root.emplace(std::move(*opened));
  }
  ~BenchTree() {
    root.reset();
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
  std::optional<ProjectRoot> root;
};

BenchTree& tree() {
  static BenchTree instance;
  return instance;
}

void BM_RootedScan(benchmark::State& state) {
  const quillory::path_policy::StopCheck go_on = [] { return quillory::common::ok(); };
  for (auto _ : state) {
    auto scan = quillory::path_policy::project_rooted_scan(*tree().root, quillory::path_policy::ScanLimits::unlimited(),
                                                           false, nullptr, go_on);
    if (!scan || scan->entry_count != folder_count * (files_per_folder + 1)) {
      state.SkipWithError(scan ? "wrong entry count" : scan.error().text().c_str());
    }
    benchmark::DoNotOptimize(scan);
  }
}

// Lists `folder` and reads the facts of each entry by name, recursing into folders.
bool plain_walk(int folder, std::uint64_t& entries) {
  auto listed = platform::list_directory(folder);
  if (!listed) return false;
  for (const auto& entry : *listed) {
    auto facts = platform::read_file_facts_beneath(folder, entry.name);
    if (!facts) return false;
    ++entries;
    if (facts->type == platform::FileType::directory) {
      auto child = platform::open_beneath(
          folder, entry.name, {.access = platform::Access::path_only, .kind = platform::EntryKind::directory});
      if (!child || !plain_walk(child->get(), entries)) return false;
    }
  }
  return true;
}

void BM_PlainWalk(benchmark::State& state) {
  const int top = tree().root->handle();
  for (auto _ : state) {
    std::uint64_t entries = 0;
    if (!plain_walk(top, entries) || entries != folder_count * (files_per_folder + 1)) {
      state.SkipWithError("plain walk failed");
    }
    benchmark::DoNotOptimize(entries);
  }
}

BENCHMARK(BM_RootedScan)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

// Prints the ratio of the two forms' medians.
class RatioReporter : public quillory::bench::MedianReporter {
 public:
  void PrintRatio() const {
    auto rooted = median_of_function("BM_RootedScan");
    auto plain = median_of_function("BM_PlainWalk");
    if (!rooted || !plain) return;
    std::printf("ratio scan/plain walk over %d entries: %.3f (goal <= 2.0)\n", folder_count * (files_per_folder + 1),
                *rooted / *plain);
  }
};

}  // namespace

int main(int argc, char** argv) {
  quillory::bench::initialize_interleaved(argc, argv);
  tree();  // generated once, before any timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  return 0;
}
