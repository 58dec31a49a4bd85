// Writing a play pack around a 256 MiB pack file against a bare libarchive program writing the
// same two members as a deflate ZIP at level 1 (straight to the file, then fsync). Goal: at
// most 1.2x. The pack file's bytes are a pseudo-random mix that deflate shrinks a little, as an
// engine pack does.
//
//   bench_play_pack [FOLDER] [--rounds=N] [--mib=N]

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "chat/play_pack_archive.h"

namespace {

namespace fs = std::filesystem;

void make_pack_file(const fs::path& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(7);
  std::vector<char> block(1 << 20);
  for (std::size_t written = 0; written < bytes; written += block.size()) {
    for (std::size_t i = 0; i < block.size(); i += 8) {
      const auto value = random();
      // Half the bytes random, half drawn from a few values: compressible, but not trivially.
      for (std::size_t j = 0; j < 8; ++j)
        block[i + j] = static_cast<char>(j % 2 == 0 ? (value >> (8 * j)) & 0xff : (value >> (8 * j)) & 0x3);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

void bare_write(const fs::path& pack, const fs::path& destination, const std::string& manifest) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_set_format_option(a, "zip", "compression", "deflate");
  archive_write_set_format_option(a, "zip", "compression-level", "1");
  archive_write_set_format_option(a, "zip", "zip64", nullptr);
  archive_write_set_bytes_in_last_block(a, 1);
  const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  archive_write_open_fd(a, out);
  const auto add = [&](const char* name, std::uint64_t size) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name);
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(size));
    archive_write_header(a, entry);
    archive_entry_free(entry);
  };
  add("play/manifest.json", manifest.size());
  archive_write_data(a, manifest.data(), manifest.size());
  add("play/game.pck", fs::file_size(pack));
  const int in = ::open(pack.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buffer(1 << 20);
  for (ssize_t got; (got = ::read(in, buffer.data(), buffer.size())) > 0;)
    archive_write_data(a, buffer.data(), static_cast<size_t>(got));
  ::close(in);
  archive_write_close(a);
  archive_write_free(a);
  ::fsync(out);
  ::close(out);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = quillory::bench::folder_under_test(argc, argv);
  const int rounds = quillory::bench::int_option(argc, argv, "rounds", 5);
  const int mib = quillory::bench::int_option(argc, argv, "mib", 256);
  const fs::path folder = quillory::bench::make_bench_folder(base, "quillory-bench-play-pack-");
  make_pack_file(folder / "game.pck", static_cast<std::size_t>(mib) << 20);
  const std::string manifest = quillory::chat::play_pack_manifest_json(
      {.schema_version = "quillory.play-pack.v1",
       .title = "Bench",
       .created_at = "2026-01-01T00:00:00Z",
       .main_scene = "res://main.tscn",
       .entry = {.macos = "play/game.pck", .windows = "play/game.pck"}});
  std::printf("play pack of a %d MiB pack file in %s (%s)\n", mib, base.c_str(),
              quillory::bench::file_system_of(base).c_str());
  quillory::bench::compare(
      "play pack / bare libarchive", 1.2, rounds,
      [&] {
        auto written = quillory::chat::write_play_pack_archive("Bench", "2026-01-01T00:00:00Z",
                                                               (folder / "game.pck").string(), false,
                                                               "res://main.tscn", (folder / "ours.zip").string());
        if (!written) {
          std::fprintf(stderr, "play pack failed: %s\n", written.error().text().c_str());
          std::exit(1);
        }
      },
      [&] { bare_write(folder / "game.pck", folder / "bare.zip", manifest); }, 1, "pack");
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
