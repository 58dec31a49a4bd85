#pragma once
// The digest of a turn's picked asset references: which assets were sent, with which content,
// and where each one lands in the project. The turn digest folds it in, so two messages that
// differ only in their references never share a digest.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillory::assets {

enum class ReferenceOrigin { project, library, computer };

// One staged reference as far as its digest and destination go.
struct StagedAssetReference {
  ReferenceOrigin origin = ReferenceOrigin::library;
  std::string project_relative_path;  // project references only
  std::string reference_id;           // "asset_" + sha256
  std::string sha256;                 // of the staged bytes, 64 lower-case hex digits
  std::optional<std::string> extension;
};

inline constexpr std::string_view kLibraryReferenceFolder = "assets/quillory/library";
inline constexpr std::string_view kComputerReferenceFolder = "assets/quillory/computer";
inline constexpr std::string_view kSelectedReferencesDigestSchema = "quillory.selectedAssetReferences.v2";

// Where the reference lands beneath the project: a project reference stays where it is; a
// library or computer one goes into its folder as "<sha256>[.<extension>]".
[[nodiscard]] std::string reference_destination_path(const StagedAssetReference& reference);

// None without references; else the lower-case hex SHA-256 of the schema line, the count line
// and one "<referenceId>:<sha256>:<byte length of the res:// path>:<res:// path>" line per
// reference in staging order.
[[nodiscard]] std::optional<std::string> selected_references_digest(std::span<const StagedAssetReference> references);

// The turn's picked references as the turn digest takes them.
[[nodiscard]] inline std::optional<std::string> asset_references_digest(
    std::span<const StagedAssetReference> references) {
  return selected_references_digest(references);
}

}  // namespace quillory::assets
