#include "assets/reference_digest.h"

#include "common/digest.h"

namespace quillory::assets {

std::string reference_destination_path(const StagedAssetReference& reference) {
  if (reference.origin == ReferenceOrigin::project) return reference.project_relative_path;
  std::string path(reference.origin == ReferenceOrigin::library ? kLibraryReferenceFolder : kComputerReferenceFolder);
  path.append("/").append(reference.sha256);
  if (reference.extension) path.append(".").append(*reference.extension);
  return path;
}

std::optional<std::string> selected_references_digest(std::span<const StagedAssetReference> references) {
  if (references.empty()) return std::nullopt;
  std::string text;
  text.append(kSelectedReferencesDigestSchema).append("\n");
  text.append(std::to_string(references.size())).append("\n");
  for (const auto& reference : references) {
    const std::string path = "res://" + reference_destination_path(reference);
    text.append(reference.reference_id).append(":").append(reference.sha256).append(":");
    text.append(std::to_string(path.size())).append(":").append(path).append("\n");
  }
  return common::sha256_hex(text);
}

}  // namespace quillory::assets
