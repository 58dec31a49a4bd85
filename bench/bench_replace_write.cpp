// The guarded atomic replace-write against the plain form of the same durable replace (write a
// new file, fsync it, rename it over the target, fsync the folder), for 1 KiB and 1 MiB. Prints
// the ratio of the two medians per size; the goal is at most 1.15.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "path_policy/project_root.h"
#include "path_policy/replace_write.h"
#include "platform/file_ops.h"

namespace {

namespace fs = std::filesystem;
using quillory::path_policy::ProjectRoot;

// One folder on the temp folder's file system (a real disk here, so the flushes cost what
// they cost in use), opened as a root for the whole run.
struct BenchFolder {
  BenchFolder() {
    path = quillory::bench::make_bench_folder("quillory-bench-replace-");
    auto opened = quillory::path_policy::open_project_root(path.string());
    if (!opened) {
      std::fprintf(stderr, "cannot open the bench folder: %s\n", opened.error().text().c_str());
      std::abort();
    }
    root.emplace(std::move(*opened));
    auto folder = quillory::platform::reopen_fd(root->handle(), quillory::platform::Access::read);
    if (!folder) std::abort();
    plain_folder = std::move(*folder);
  }
  ~BenchFolder() {
    plain_folder.reset();
    root.reset();
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
  std::optional<ProjectRoot> root;
  quillory::platform::UniqueFd plain_folder;
};

BenchFolder& folder() {
  static BenchFolder instance;
  return instance;
}

std::vector<std::uint8_t> content(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return bytes;
}

void BM_RootedWrite(benchmark::State& state) {
  const auto bytes = content(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto written = quillory::path_policy::project_rooted_write(*folder().root, "rooted.bin", bytes);
    if (!written) state.SkipWithError(written.error().text().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_PlainWrite(benchmark::State& state) {
  namespace platform = quillory::platform;
  const auto bytes = content(static_cast<std::size_t>(state.range(0)));
  const int dir = folder().plain_folder.get();
  platform::OpenOptions create;
  create.access = platform::Access::write;
  create.disposition = platform::Disposition::create_new;
  create.kind = platform::EntryKind::non_directory;
  create.mode = 0666;
  std::uint64_t n = 0;
  for (auto _ : state) {
    const std::string temporary = ".plain.bin.tmp-" + std::to_string(n++);
    auto file = platform::open_beneath(dir, temporary, create);
    if (!file || !platform::write_all(file->get(), std::as_bytes(std::span(bytes))) ||
        !platform::sync_fd(file->get()) || !platform::rename_beneath(dir, temporary, dir, "plain.bin", false) ||
        !platform::sync_fd(dir)) {
      state.SkipWithError("plain write failed");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_RootedWrite)->Arg(1024)->Arg(1 << 20)->MinTime(0.5)->Repetitions(8)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainWrite)->Arg(1024)->Arg(1 << 20)->MinTime(0.5)->Repetitions(8)->ReportAggregatesOnly(true);

// Prints the ratio of the two forms' medians for each size.
class RatioReporter : public quillory::bench::MedianReporter {
 public:
  void PrintRatios() const {
    for (const char* size : {"1024", "1048576"}) {
      auto rooted = median_of_run(std::string("BM_RootedWrite/") + size + "/min_time:0.500/repeats:8");
      auto plain = median_of_run(std::string("BM_PlainWrite/") + size + "/min_time:0.500/repeats:8");
      if (!rooted || !plain) continue;
      std::printf("ratio rooted/plain at %s bytes: %.3f (goal <= 1.15)\n", size, *rooted / *plain);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  quillory::bench::initialize_interleaved(argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
