// Proving a generated installed tree of 2,000 files (40 folders of 50 files) with the tree
// verification and its up-to-8 hashing workers, against the same proof done on one thread (the
// same walk, every file hashed in turn on the calling thread, the same re-walk). Two file sizes:
// 64 KiB (a tree of small files, where the walk and re-walk weigh most) and 256 KiB (nearer the
// shipped tree, several hundred files and more than a gigabyte). The files are in the page cache
// for both forms. Prints min / median / max of the ratio per size over interleaved rounds; the goal is a median
// of at most 0.4. The folder under test is the first argument (else $QUILLORY_BENCH_DIR).

#include <cstdio>
#include <cstdlib>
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
  BenchTree(const fs::path& base, std::size_t kFileBytes) {
    root = quillory::bench::make_bench_folder(base, "quillory-bench-tree-");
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

void fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::exit(1);
}

void verify_with_workers(const BenchTree& tree) {
  auto verified = runtime::verify_pinned_tree(tree.root.string(), tree.entries, tree.digest, "bench",
                                              std::chrono::nanoseconds(0), false, nullptr);
  if (!verified) fail(verified.error().text());
}

// The same proof on the calling thread: the same walk, each file hashed in turn, the same re-walk.
void verify_on_one_thread(const BenchTree& tree) {
  auto root = runtime::open_pinned_entry(tree.root.string(), runtime::EntryKindExpected::directory,
                                         runtime::EntryOpenMode::read_data, "bench", {});
  if (!root) fail(root.error().text());
  auto walked = runtime::walk_pinned_tree(*root, false, "bench", std::chrono::nanoseconds(0), true);
  if (!walked || walked->files.size() != tree.entries.size()) fail("walk failed");
  std::vector<runtime::TreeInventoryEntry> proven;
  for (std::size_t i = 0; i < walked->files.size(); ++i) {
    auto digest = runtime::sha256_held_file_hex(walked->files[i].entry.handle.get());
    if (!digest || *digest != tree.entries[i].sha256) fail("digest differs");
    proven.push_back({walked->files[i].relative_path, *digest, walked->files[i].entry.identity.size});
  }
  if (runtime::resource_tree_digest(proven) != tree.digest) fail("tree digest differs");
  if (!runtime::reverify_pinned_tree(*walked, "bench")) fail("re-walk failed");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = quillory::bench::int_option(argc, argv, "rounds", 9);
  const fs::path base = quillory::bench::folder_under_test(argc, argv);
  std::printf("%u processors\n", std::thread::hardware_concurrency());
  for (const std::size_t kib : {64, 256}) {
    const BenchTree tree(base, kib << 10);  // generated before any timing
    const std::string label = std::to_string(kFolders * kFilesPerFolder) + " files of " + std::to_string(kib) +
                              " KiB: 8 workers / one thread";
    quillory::bench::compare(label, 0.4, rounds, [&] { verify_with_workers(tree); },
                             [&] { verify_on_one_thread(tree); });
  }
  return 0;
}
