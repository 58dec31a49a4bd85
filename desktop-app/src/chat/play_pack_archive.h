#pragma once
// The play pack: one ZIP that carries a game to testers, a small manifest and one engine pack
// file. Writing replaces the archive at the destination only once the new one is whole; reading
// treats the archive as outside input and unpacks it beneath a held destination folder.
// Synchronous; callers run both on a worker thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace quillory::chat {

inline constexpr std::string_view kPlayPackSchemaVersion = "quillory.play-pack.v1";
inline constexpr std::string_view kPlayPackManifestMember = "play/manifest.json";
// The largest pack file or archive without ZIP64 records: 2^32 - 2 bytes.
inline constexpr std::uint64_t kPlayPackMaxBytes = 4'294'967'294ULL;
// What a received archive may hold before anything is read from it.
inline constexpr std::uint64_t kPlayPackManifestMaxBytes = 64 * 1024;
inline constexpr std::size_t kPlayPackMaxMembers = 64;

struct PlayPackEntry {
  std::string macos;
  std::string windows;
  friend bool operator==(const PlayPackEntry&, const PlayPackEntry&) = default;
};

struct PlayPackManifest {
  std::string schema_version;
  std::string title;
  std::string created_at;
  std::string main_scene;
  PlayPackEntry entry;
  friend bool operator==(const PlayPackManifest&, const PlayPackManifest&) = default;
};

// Compact JSON, keys in the order schemaVersion, title, createdAt, mainScene, entry.
[[nodiscard]] std::string play_pack_manifest_json(const PlayPackManifest& manifest);
// Exactly the five keys (and exactly macos, windows in entry), all strings, one JSON value.
[[nodiscard]] common::Result<PlayPackManifest> parse_play_pack_manifest(std::string_view text);
[[nodiscard]] nlohmann::json play_pack_manifest_value(const PlayPackManifest& manifest);

// The names of an archive's file members: every one a play pack member, one of them the
// manifest, one a ".pck" in any case.
[[nodiscard]] common::Result<void> check_play_pack_members(const std::vector<std::string>& names);

// Writes the archive for `pck_path` at `destination` (an absolute path; its folder must exist)
// and gives its size. The title, creation text and main scene are checked before the
// destination is touched; the archive is written to a new sibling, flushed and renamed over
// the destination, so an older archive there survives any failure.
[[nodiscard]] common::Result<std::uint64_t> write_play_pack_archive(std::string_view title,
                                                                    std::string_view created_at,
                                                                    std::string_view pck_path, bool windows,
                                                                    std::string_view main_scene,
                                                                    std::string_view destination);

// Checks the archive at `archive_path` and unpacks every member beneath the existing folder
// `destination`; gives the manifest as a JSON object.
[[nodiscard]] common::Result<nlohmann::json> extract_play_pack_archive(std::string_view archive_path,
                                                                      std::string_view destination);

}  // namespace quillory::chat
