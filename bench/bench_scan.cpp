// The bounded scan against a raw walk of the same tree: one getdents64 pass over each folder
// and one statx (no link followed) per entry, nothing else, recursing into folders. The tree
// holds 100,000 entries (1,000 folders of 99 empty files). Goal: the scan at most 1.5x.
//
//   bench_scan [FOLDER] [--rounds=N]   the tree is made in FOLDER (default: $QUILLORY_BENCH_DIR or
//                                      the temporary folder), so one run measures a disk, another
//                                      a tmpfs

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "bench_support.h"
#include "path_policy/project_root.h"
#include "path_policy/scan.h"
#include "platform/file_ops.h"

namespace {

namespace fs = std::filesystem;
namespace platform = quillory::platform;
using quillory::path_policy::ProjectRoot;

constexpr int folder_count = 1000;
constexpr int files_per_folder = 99;
constexpr std::uint64_t entry_count = folder_count * (files_per_folder + 1);

// The tree, made once per run in the folder under test and opened as a root.
struct BenchTree {
  explicit BenchTree(const fs::path& base) {
    path = quillory::bench::make_bench_folder(base, "quillory-bench-scan-");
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

struct RawTotals {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
};

// The raw walk: the folder's records through one 64 KiB buffer, a statx of each name beside
// them, and the same for each sub-folder.
bool raw_walk(int folder, RawTotals& totals) {
  alignas(8) static thread_local char buffer[65536];
  std::vector<std::string> folders;
  for (;;) {
    const long got = ::getdents64(folder, buffer, sizeof(buffer));
    if (got < 0) return false;
    if (got == 0) break;
    for (long position = 0; position < got;) {
      const auto* record = reinterpret_cast<const struct dirent64*>(buffer + position);
      position += record->d_reclen;
      const char* name = record->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      struct statx facts {};
      if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &facts) != 0) return false;
      ++totals.entries;
      if (S_ISDIR(facts.stx_mode)) folders.emplace_back(name);
      else totals.bytes += facts.stx_size;
    }
  }
  for (const auto& name : folders) {
    const int child = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) return false;
    const bool walked = raw_walk(child, totals);
    ::close(child);
    if (!walked) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = quillory::bench::folder_under_test(argc, argv);
  const int rounds = quillory::bench::int_option(argc, argv, "rounds", 9);
  BenchTree tree(base);
  std::printf("scan of %llu entries in %s (%s)\n", static_cast<unsigned long long>(entry_count), base.c_str(),
              quillory::bench::file_system_of(base).c_str());

  const quillory::path_policy::StopCheck go_on = [] { return quillory::common::ok(); };
  auto scan = [&] {
    auto scanned = quillory::path_policy::project_rooted_scan(
        *tree.root, quillory::path_policy::ScanLimits::unlimited(), false, nullptr, go_on);
    if (!scanned || scanned->entry_count != entry_count) {
      std::fprintf(stderr, "scan failed: %s\n", scanned ? "wrong entry count" : scanned.error().text().c_str());
      std::exit(1);
    }
  };
  auto raw = [&] {
    const int top = ::open(tree.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    RawTotals totals;
    if (top < 0 || !raw_walk(top, totals) || totals.entries != entry_count) {
      std::fprintf(stderr, "raw walk failed\n");
      std::exit(1);
    }
    ::close(top);
  };
  // One of each first, so that both meet warm caches.
  scan();
  raw();
  quillory::bench::compare("scan / raw walk", 1.5, rounds, scan, raw);
  return 0;
}
