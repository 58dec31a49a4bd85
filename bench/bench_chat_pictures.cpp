// Keeping a 4 MiB PNG from an engine tool's result (strict base64 decode, header read, SHA-256,
// partial file written and renamed, pruning's listing) against the plain form of the same work
// written straight on OpenSSL and the system calls: EVP_DecodeBlock, SHA-256, write and rename.
// Goal: at most 1.3x.
//
//   bench_chat_pictures [FOLDER] [--rounds=N]

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "common/base64.h"
#include "common/digest.h"
#include "stage_host/chat_pictures.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> png_of(std::size_t size) {
  std::vector<std::uint8_t> bytes = {137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                     0,   0,  4,  0,  0,  0,  3,  0};
  bytes.resize(size);
  for (std::size_t i = 24; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return bytes;
}

void plain_keep(const std::string& text, const fs::path& folder, std::uint64_t& counter) {
  std::vector<unsigned char> bytes(text.size() / 4 * 3);
  const int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (decoded < 0) std::exit(1);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), static_cast<std::size_t>(decoded), digest);
  const std::string temporary = (folder / ("plain." + std::to_string(counter++) + ".partial")).string();
  const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool done = file >= 0;
  for (std::size_t at = 0; done && at < static_cast<std::size_t>(decoded);) {
    const ssize_t wrote = ::write(file, bytes.data() + at, static_cast<std::size_t>(decoded) - at);
    done = wrote > 0;
    if (done) at += static_cast<std::size_t>(wrote);
  }
  if (file >= 0) ::close(file);
  done = done && ::rename(temporary.c_str(), (folder / "plain.png").c_str()) == 0;
  if (!done) {
    std::perror("plain keep failed");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = quillory::bench::folder_under_test(argc, argv);
  const int rounds = quillory::bench::int_option(argc, argv, "rounds", 15);
  const fs::path support = quillory::bench::make_bench_folder(base, "quillory-bench-pictures-");
  const fs::path plain_folder = support / "plain";
  fs::create_directories(plain_folder);
  const auto png = png_of(std::size_t{4} << 20);
  const std::string stored_name = quillory::common::sha256_hex(png) + ".png";
  const nlohmann::json result = {{"toolName", "quillory_game_screenshot"},
                                 {"outcome", "ok"},
                                 {"result", {{"image", quillory::common::base64_encode(png)}}}};
  const std::string& text = result["result"]["image"].get_ref<const std::string&>();
  const fs::path picture_folder = support / quillory::stage_host::kChatPictureFolder;
  std::uint64_t counter = 0;

  std::printf("chat pictures in %s (%s)\n", base.c_str(), quillory::bench::file_system_of(base).c_str());
  quillory::bench::compare_timed(
      "keep a 4 MiB PNG / decode, digest, write and rename", 1.3, rounds,
      [&] {
        std::error_code ignored;
        fs::remove(picture_folder / stored_name, ignored);  // so every round stores it afresh
        quillory::stage_host::reset_chat_pictures_for_tests();
        const double took = quillory::bench::time_once(
            [&] { quillory::stage_host::keep_engine_tool_pictures(result, support, "chat-1"); });
        if (!fs::exists(picture_folder / stored_name)) std::exit(1);
        return took;
      },
      [&] { return quillory::bench::time_once([&] { plain_keep(text, plain_folder, counter); }); });
  std::error_code ignored;
  fs::remove_all(support, ignored);
  return 0;
}
