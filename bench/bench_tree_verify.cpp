// Proving a generated installed tree of 2,000 files (40 folders of 50 files) with the tree
// verification and its up-to-8 hashing workers, against the same proof done on one thread (the
// same walk, every file hashed in turn on the calling thread, the same re-walk). Two file sizes:
// 64 KiB (a tree of small files, where the walk and re-walk weigh most) and 256 KiB (nearer the
// shipped tree, several hundred files and more than a gigabyte). The files are in the page cache
// for both forms. Prints the ratio of the two medians per size; the goal is at most 0.4.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "common/digest.h"
#include "runtime/installed_tree.h"

namespace {

namespace fs = std::filesystem;
namespace runtime = quillory::runtime;

constexpr int kFolders = 40;
constexpr int kFilesPerFolder = 50;
struct BenchTree {
  explicit BenchTree(std::size_t kFileBytes) {
    root = quillory::bench::make_bench_folder("quillory-bench-tree-");
    std::mt19937_64 random(7);
    std::string content(kFileBytes, '\0');
    for (int f = 0; f < kFolders; ++f) {
      const std::string folder = "folder-" + std::to_string(f);
      fs::create_directories(root / folder);
      for (int i = 0; i < kFilesPerFolder; ++i) {
        for (auto& byte : content) byte = static_cast<char>(random());
        const std::string path = folder + "/file-" + std::to_string(i) + ".bin";
        std::ofstream(root / path, std::ios::binary) << content;
        entries.push_back({path, quillory::common::sha256_hex(content), kFileBytes});
      }
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    digest = runtime::resource_tree_digest(entries);
  }
  ~BenchTree() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
  std::vector<runtime::TreeInventoryEntry> entries;
  std::string digest;
};

BenchTree& tree_of(std::int64_t kib) {
  static BenchTree small(64 << 10);
  static BenchTree large(256 << 10);
  return kib == 64 ? small : large;
}

void BM_VerifyTreeWorkers(benchmark::State& state) {
  BenchTree& tree_ref = tree_of(state.range(0));
  const auto tree = [&tree_ref]() -> BenchTree& { return tree_ref; };
  for (auto _ : state) {
    auto verified = runtime::verify_pinned_tree(tree().root.string(), tree().entries, tree().digest, "bench",
                                                std::chrono::nanoseconds(0), false, nullptr);
    if (!verified) state.SkipWithError(verified.error().text().c_str());
    benchmark::DoNotOptimize(verified);
  }
}

void BM_VerifyTreeOneThread(benchmark::State& state) {
  BenchTree& tree_ref = tree_of(state.range(0));
  const auto tree = [&tree_ref]() -> BenchTree& { return tree_ref; };
  for (auto _ : state) {
    auto root = runtime::open_pinned_entry(tree().root.string(), runtime::EntryKindExpected::directory,
                                           runtime::EntryOpenMode::read_data, "bench", {});
    if (!root) {
      state.SkipWithError(root.error().text().c_str());
      break;
    }
    auto walked = runtime::walk_pinned_tree(*root, false, "bench", std::chrono::nanoseconds(0), true);
    if (!walked || walked->files.size() != tree().entries.size()) {
      state.SkipWithError("walk failed");
      break;
    }
    std::vector<runtime::TreeInventoryEntry> proven;
    for (std::size_t i = 0; i < walked->files.size(); ++i) {
      auto digest = runtime::sha256_held_file_hex(walked->files[i].entry.handle.get());
      if (!digest || *digest != tree().entries[i].sha256) state.SkipWithError("digest differs");
      proven.push_back({walked->files[i].relative_path, digest ? *digest : "", walked->files[i].entry.identity.size});
    }
    if (runtime::resource_tree_digest(proven) != tree().digest) state.SkipWithError("tree digest differs");
    if (!runtime::reverify_pinned_tree(*walked, "bench")) state.SkipWithError("re-walk failed");
    benchmark::DoNotOptimize(proven);
  }
}

BENCHMARK(BM_VerifyTreeWorkers)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_VerifyTreeOneThread)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

class RatioReporter : public quillory::bench::MedianReporter {
 public:
  void PrintRatio() const {
    for (const char* kib : {"64", "256"}) {
      const std::string suffix = std::string("/") + kib + "/min_time:1.000/repeats:5";
      auto workers = median_of_run("BM_VerifyTreeWorkers" + suffix);
      auto one = median_of_run("BM_VerifyTreeOneThread" + suffix);
      if (!workers || !one) continue;
      std::printf("ratio 8 workers/one thread over %d files of %s KiB (%u processors): %.3f (goal <= 0.4)\n",
                  kFolders * kFilesPerFolder, kib, std::thread::hardware_concurrency(), *workers / *one);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  quillory::bench::initialize_interleaved(argc, argv);
  tree_of(64);  // generated once, before any timing
  tree_of(256);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  return 0;
}
