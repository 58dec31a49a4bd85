// Pinning a 256 MiB executable (open by descriptor, identity, size check, SHA-256 through a
// duplicate, verify) against hashing the same file with OpenSSL alone (open, read 1 MiB at a
// time, EVP SHA-256). The file is in the page cache for both. Prints the ratio of the two
// medians; the goal is at most 1.1.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/digest.h"
#include "runtime/pinned.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = 256U << 20;

struct BenchFile {
  BenchFile() {
    folder = quillory::bench::make_bench_folder("quillory-bench-pin-");
    path = (folder / "tool").string();
    std::vector<char> block(1 << 20);
    std::mt19937_64 random(42);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < kFileBytes; written += block.size()) {
      for (auto& byte : block) byte = static_cast<char>(random());
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    out.close();
    digest = openssl_digest();
  }
  ~BenchFile() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  std::string openssl_digest() const {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got <= 0) break;
      EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(got));
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(context, out, &size);
    EVP_MD_CTX_free(context);
    ::close(fd);
    return quillory::common::hex_lower(std::span<const std::uint8_t>(out, size));
  }

  fs::path folder;
  std::string path;
  std::string digest;
};

BenchFile& file() {
  static BenchFile instance;
  return instance;
}

void BM_PinExecutable(benchmark::State& state) {
  for (auto _ : state) {
    auto pinned = quillory::runtime::pin_executable_with_digest(file().path, kFileBytes, file().digest, "bench_tool");
    if (!pinned) state.SkipWithError(pinned.error().text().c_str());
    benchmark::DoNotOptimize(pinned);
  }
}

void BM_OpenSslHash(benchmark::State& state) {
  for (auto _ : state) {
    std::string digest = file().openssl_digest();
    if (digest != file().digest) state.SkipWithError("digest differs");
    benchmark::DoNotOptimize(digest);
  }
}

BENCHMARK(BM_PinExecutable)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenSslHash)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

class RatioReporter : public quillory::bench::MedianReporter {
 public:
  void PrintRatio() const {
    auto pin = median_of_function("BM_PinExecutable");
    auto hash = median_of_function("BM_OpenSslHash");
    if (!pin || !hash) return;
    std::printf("ratio pin/OpenSSL hash of a 256 MiB file: %.3f (goal <= 1.1)\n", *pin / *hash);
  }
};

}  // namespace

int main(int argc, char** argv) {
  quillory::bench::initialize_interleaved(argc, argv);
  file();  // written once, before any timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  return 0;
}
