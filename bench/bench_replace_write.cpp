// The guarded atomic replace-write against the plain durable replace written straight on the
// system calls (create a new file, write, fsync, close, rename it over the target, fsync the
// folder), for 1 KiB and 1 MiB. Goals for 1 KiB: at most 1.3x on a tmpfs (where a flush costs
// nothing and only our own system calls show), at most 1.15x on a disk.
//
//   bench_replace_write [FOLDER] [--rounds=N] [--size=BYTES]
//     FOLDER: where the files are written (default: $QUILLORY_BENCH_DIR or the temporary folder);
//     --size: only that size instead of both

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "path_policy/project_root.h"
#include "path_policy/replace_write.h"

namespace {

namespace fs = std::filesystem;
using quillory::path_policy::ProjectRoot;

std::vector<std::uint8_t> content(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return bytes;
}

struct Sides {
  ProjectRoot& root;
  int folder;  // the plain side's own descriptor of the same folder
  std::uint64_t counter = 0;

  void guarded(const std::vector<std::uint8_t>& bytes) {
    auto written = quillory::path_policy::project_rooted_write(root, "rooted.bin", bytes);
    if (!written) {
      std::fprintf(stderr, "guarded write failed: %s\n", written.error().text().c_str());
      std::exit(1);
    }
  }

  void plain(const std::vector<std::uint8_t>& bytes) {
    const std::string temporary = ".plain.bin.tmp-" + std::to_string(counter++);
    const int file = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    bool done = file >= 0;
    for (std::size_t at = 0; done && at < bytes.size();) {
      const ssize_t wrote = ::write(file, bytes.data() + at, bytes.size() - at);
      done = wrote > 0;
      if (done) at += static_cast<std::size_t>(wrote);
    }
    done = done && ::fsync(file) == 0;
    if (file >= 0) ::close(file);
    done = done && ::renameat(folder, temporary.c_str(), folder, "plain.bin") == 0 && ::fsync(folder) == 0;
    if (!done) {
      std::perror("plain write failed");
      std::exit(1);
    }
  }
};

// Writes per round so that one side's batch takes about `target` seconds.
int calibrate(Sides& sides, const std::vector<std::uint8_t>& bytes, double target) {
  int count = 1;
  for (;;) {
    const double took = quillory::bench::time_once([&] {
      for (int i = 0; i < count; ++i) sides.plain(bytes);
    });
    if (took >= target / 4 || count >= (1 << 20)) return std::max(1, static_cast<int>(count * target / took));
    count *= 4;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = quillory::bench::folder_under_test(argc, argv);
  const int rounds = quillory::bench::int_option(argc, argv, "rounds", 15);
  const int only_size = quillory::bench::int_option(argc, argv, "size", 0);
  const fs::path path = quillory::bench::make_bench_folder(base, "quillory-bench-replace-");
  const std::string file_system = quillory::bench::file_system_of(base);
  {
    auto opened = quillory::path_policy::open_project_root(path.string());
    if (!opened) {
      std::fprintf(stderr, "cannot open the bench folder: %s\n", opened.error().text().c_str());
      return 1;
    }
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return 1;
    Sides sides{*opened, folder};
    std::printf("replace-write in %s (%s)\n", base.c_str(), file_system.c_str());
    const double goal = file_system == "tmpfs" ? 1.3 : 1.15;
    for (const std::size_t size : {std::size_t{1024}, std::size_t{1} << 20}) {
      if (only_size != 0 && size != static_cast<std::size_t>(only_size)) continue;
      const auto bytes = content(size);
      const int count = calibrate(sides, bytes, 0.2);
      sides.guarded(bytes);
      const std::string label = "guarded / plain write of " + std::to_string(size) + " bytes";
      quillory::bench::compare(
          label, goal, rounds,
          [&] {
            for (int i = 0; i < count; ++i) sides.guarded(bytes);
          },
          [&] {
            for (int i = 0; i < count; ++i) sides.plain(bytes);
          },
          count, "write");
    }
    ::close(folder);
  }
  std::error_code ignored;
  fs::remove_all(path, ignored);
  return 0;
}
