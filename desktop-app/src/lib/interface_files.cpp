#include "lib/interface_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace quillory::lib {

namespace generated {
extern const InterfaceFileTable interface_file_table_data;
}

const InterfaceFileTable& interface_file_table() { return generated::interface_file_table_data; }

const InterfaceFileEntry* find_interface_file(const InterfaceFileTable& table, std::string_view path) {
  auto found = std::lower_bound(table.entries.begin(), table.entries.end(), path,
                                [](const InterfaceFileEntry& entry, std::string_view key) { return entry.path < key; });
  if (found == table.entries.end() || found->path != path) return nullptr;
  return &*found;
}

std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> out(std::max<std::size_t>(stored.size() * 4, 1024));
  std::size_t available_in = stored.size();
  const std::uint8_t* next_in = stored.data();
  std::size_t written = 0;
  for (;;) {
    std::size_t available_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    written = out.size() - available_out;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean it is not one stream as stored.
      if (available_in != 0) return std::nullopt;
      out.resize(written);
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    // An error, or input that ends before the stream does.
    return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> EmbeddedInterfaceFiles::get(std::string_view path) const {
  const InterfaceFileEntry* entry = find_interface_file(table_, path);
  if (entry == nullptr) return std::nullopt;
  return decompress_brotli(entry->stored);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> EmbeddedInterfaceFiles::list() const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
  out.reserve(table_.entries.size());
  for (const InterfaceFileEntry& entry : table_.entries) out.emplace_back(entry.path, entry.stored);
  return out;
}

std::vector<framework::CspHash> EmbeddedInterfaceFiles::csp_hashes(std::string_view page_path) const {
  std::vector<framework::CspHash> out(table_.script_hashes.begin(), table_.script_hashes.end());
  for (const PageHashes& page : table_.page_hashes) {
    if (page.page_path == page_path) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
  }
  return out;
}

}  // namespace quillory::lib
