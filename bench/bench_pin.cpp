// Pinning a 256 MiB executable (open by descriptor, identity, size check, SHA-256 through a
// duplicate, verify) against hashing the same file with OpenSSL alone (open, read 1 MiB at a
// time, EVP SHA-256). The file is in the page cache for both. Prints min / median / max of the
// ratio over interleaved rounds; the goal is a median of at most 1.1. The folder under test is
// the first argument (else $QUILLORY_BENCH_DIR).

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
  explicit BenchFile(const fs::path& base) {
    folder = quillory::bench::make_bench_folder(base, "quillory-bench-pin-");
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

void fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = quillory::bench::int_option(argc, argv, "rounds", 9);
  const BenchFile file(quillory::bench::folder_under_test(argc, argv));  // written once, before any timing
  quillory::bench::compare(
      "pin / OpenSSL hash of a 256 MiB file", 1.1, rounds,
      [&] {
        auto pinned = quillory::runtime::pin_executable_with_digest(file.path, kFileBytes, file.digest, "bench_tool");
        if (!pinned) fail(pinned.error().text());
      },
      [&] {
        if (file.openssl_digest() != file.digest) fail("digest differs");
      });
  return 0;
}
