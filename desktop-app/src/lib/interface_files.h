#pragma once
// The interface's files compiled into the program: each file one brotli stream under its path
// from the origin's root ("/index.html"), with the SHA-256 hashes of the script files and of
// each page's inline scripts for the pages' Content-Security-Policy.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "framework/context.h"

namespace quillory::lib {

struct InterfaceFileEntry {
  std::string_view path;
  std::span<const std::uint8_t> stored;
};

struct PageHashes {
  std::string_view page_path;
  std::span<const framework::CspHash> hashes;
};

// Entries sorted by path in byte order; paths compare byte for byte, letter case included.
struct InterfaceFileTable {
  std::span<const InterfaceFileEntry> entries;
  std::span<const framework::CspHash> script_hashes;
  std::span<const PageHashes> page_hashes;
};

// The program's table: the interface's web export, or the shell document alone in a build
// made without one.
const InterfaceFileTable& interface_file_table();

// The stored entry of `path`, or nullptr.
const InterfaceFileEntry* find_interface_file(const InterfaceFileTable& table, std::string_view path);

// The bytes of one brotli stream; nullopt for a stream that is corrupt or cut short.
std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> stored);

// The interface files provider over a table. Nothing is cached: every get decompresses anew.
class EmbeddedInterfaceFiles final : public framework::InterfaceAssets {
 public:
  explicit EmbeddedInterfaceFiles(const InterfaceFileTable& table) : table_(table) {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const override;
  std::vector<framework::CspHash> csp_hashes(std::string_view page_path) const override;

 private:
  const InterfaceFileTable& table_;
};

}  // namespace quillory::lib
