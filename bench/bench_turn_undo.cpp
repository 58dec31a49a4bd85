// The turn capture against plain loops over the same game: 2,000 files, 100 MiB in all.
//   first capture (every file read, hashed and copied) against a loop that reads each file,
//   hashes it and writes its copy with an fsync: goal at most 1.5x;
//   an unchanged capture (every entry reused) against a plain stat walk: goal at most 1.3x.
//
//   bench_turn_undo [FOLDER] [--rounds=N]   made in FOLDER (default: $QUILLORY_BENCH_DIR or the
//                                           temporary folder), so one run measures a disk,
//                                           another a tmpfs

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "account/report_labels.h"
#include "bench_support.h"
#include "common/digest.h"
#include "native/game_files.h"
#include "path_policy/project_root.h"
#include "turn_undo/capture.h"
#include "turn_undo/store.h"

namespace {

namespace fs = std::filesystem;
using namespace quillory;

constexpr int folder_count = 20;
constexpr int files_per_folder = 100;
constexpr std::size_t file_bytes = 52428;  // 2,000 files: 100 MiB

void read_hash_copy(const fs::path& game, const fs::path& copies) {
  fs::create_directories(copies);
  std::vector<std::uint8_t> bytes(file_bytes);
  for (int f = 0; f < folder_count; ++f) {
    for (int i = 0; i < files_per_folder; ++i) {
      const auto path = game / ("f" + std::to_string(f)) / ("file-" + std::to_string(i) + ".bin");
      const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (in < 0 || ::read(in, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
      ::close(in);
      const std::string digest = common::sha256_hex(bytes);
      const int out = ::open((copies / digest).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (out < 0 || ::write(out, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
      ::fsync(out);
      ::close(out);
    }
  }
}

std::size_t stat_walk(int folder) {
  std::size_t seen = 0;
  DIR* listing = ::fdopendir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing == nullptr) std::abort();
  while (dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat facts {};
    if (::fstatat(::dirfd(listing), entry->d_name, &facts, AT_SYMLINK_NOFOLLOW) != 0) std::abort();
    ++seen;
    if (S_ISDIR(facts.st_mode)) {
      const int inner = ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      seen += stat_walk(inner);
      ::close(inner);
    }
  }
  ::closedir(listing);
  return seen;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = bench::folder_under_test(argc, argv);
  const int rounds = bench::int_option(argc, argv, "rounds", 5);
  const fs::path work = bench::make_bench_folder(base, "quillory-bench-turn-undo-");
  const fs::path game = work / "game";
  for (int f = 0; f < folder_count; ++f) {
    fs::create_directories(game / ("f" + std::to_string(f)));
    for (int i = 0; i < files_per_folder; ++i) {
      std::string bytes(file_bytes, static_cast<char>('a' + i % 26));
      const std::string mark = std::to_string(f * 1000 + i);
      bytes.replace(0, mark.size(), mark);
      std::ofstream(game / ("f" + std::to_string(f)) / ("file-" + std::to_string(i) + ".bin"), std::ios::binary)
          << bytes;
    }
  }
  auto root = path_policy::open_project_root(game.string());
  if (!root) std::abort();
  const turn_undo::TurnUndoServices services{
      [](std::string_view path) { return native::is_game_project_file(path); },
      [](std::string_view path, const std::vector<turn_undo::ReportLabel>& reports) {
        return account::report_labels_for_path(path, reports);
      }};
  std::printf("turn capture on %s (%s), %d files, %zu MiB\n", work.c_str(), bench::file_system_of(work).c_str(),
              folder_count * files_per_folder, folder_count * files_per_folder * file_bytes >> 20);

  int run = 0;
  bench::compare(
      "first capture vs read-hash-copy-fsync", 1.5, rounds,
      [&] {
        const fs::path support = work / ("support-" + std::to_string(run++));
        (void)turn_undo::scan_turn_files(support, "chat", *root, "t", [] { return false; }, services);
      },
      [&] { read_hash_copy(game, work / ("plain-" + std::to_string(run++))); });

  const fs::path support = work / "support-unchanged";
  (void)turn_undo::scan_turn_files(support, "chat", *root, "t", [] { return false; }, services);
  bench::compare(
      "unchanged capture vs stat walk", 1.3, rounds,
      [&] { (void)turn_undo::scan_turn_files(support, "chat", *root, "t", [] { return false; }, services); },
      [&] { (void)stat_walk(root->handle()); });

  std::error_code ignored;
  fs::remove_all(work, ignored);
  return 0;
}
