#pragma once
// The director's search of the current project for asset files: a breadth-first walk of the
// project folder, bounded in entries and depth, whose matching files become results with their
// digest, size and, for pictures the interface can show, preview facts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "path_policy/identity.h"
#include "path_policy/project_root.h"

namespace quillory::project_stage {

inline constexpr std::uint64_t asset_search_visit_limit = 4096;
inline constexpr std::uint32_t asset_search_depth_limit = 64;

// What the interface needs to show a picture before it is chosen.
struct AssetPreview {
  std::string media_type;  // "image/png"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A digest and the number of bytes it covers.
struct AssetDigest {
  std::string sha256_hex;  // 64 lowercase hex digits
  std::uint64_t bytes = 0;
};

struct DirectorAssetResult {
  std::string id;             // "asset_" + the digest
  std::string relative_path;  // '/' between names
  std::string name;
  std::uint64_t byte_length = 0;
  std::string label;  // "Current project"
  std::optional<AssetPreview> preview;
};

struct DirectorAssetSearch {
  std::vector<DirectorAssetResult> results;
  bool truncated = false;
  std::uint64_t skipped = 0;
};

// The SHA-256 of the open file from its first byte, asking `stop` before and after every
// 64 KiB read; the file is left at its start. Errors: "director_asset_source_unavailable:" +
// system text, or the stop check's own text.
[[nodiscard]] common::Result<AssetDigest> digest_asset_candidate(int handle, const path_policy::StopCheck& stop);

// `bytes` unchanged when a JSON number holds it exactly (below 2^53); else
// "director_asset_byte_length_not_json_safe".
[[nodiscard]] common::Result<std::uint64_t> json_safe_byte_length(std::uint64_t bytes);

// The preview facts of a PNG file (signature and header read from its start; the file is left
// at its start), none for any other file. Error: "director_asset_preview_read_failed:" + system text.
[[nodiscard]] common::Result<std::optional<AssetPreview>> read_preview_png(int handle, std::uint64_t size);

// Searches the project at `folder_path`, which must still be the folder `expected` names, for
// files whose name and path hold every term (compared in lower case), at most `result_limit`
// of them. Errors: the root open's text, the folder steps' texts, the stop check's text,
// "director_asset_search_project_identity_changed" when the folder changed during the search.
[[nodiscard]] common::Result<DirectorAssetSearch> search_project_for_director_assets(
    std::string_view folder_path, const path_policy::FilesystemIdentity& expected,
    const std::vector<std::string>& terms, std::uint64_t result_limit, const path_policy::StopCheck& stop);

}  // namespace quillory::project_stage
