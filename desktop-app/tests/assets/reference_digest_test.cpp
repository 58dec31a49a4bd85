#include "assets/reference_digest.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillory::assets {
namespace {

const std::string kSha(64, 'a');

StagedAssetReference reference(ReferenceOrigin origin, std::string project_path = {},
                               std::optional<std::string> extension = std::nullopt) {
  return {origin, std::move(project_path), "asset_" + kSha, kSha, std::move(extension)};
}

TEST(SelectedReferencesDigest, GoldenVectorsAndTheDestinationOfEachOrigin) {
  EXPECT_EQ(selected_references_digest({}), std::nullopt);
  EXPECT_EQ(asset_references_digest({}), std::nullopt);

  const auto library = reference(ReferenceOrigin::library);
  // "res://" (6) + "assets/quillory/library/" (24) + the digest (64) = 94 bytes.
  EXPECT_EQ(reference_destination_path(library), "assets/quillory/library/" + kSha);
  const std::vector<StagedAssetReference> one{library};
  EXPECT_EQ(selected_references_digest(one), "47c1c4eefb6f83c87f5039b995699eec3d74466cb773a6520b143b6733056939");
  EXPECT_EQ(asset_references_digest(one), selected_references_digest(one));
  const std::vector<StagedAssetReference> twice{library, library};
  EXPECT_EQ(selected_references_digest(twice), "0a217d1b2af3dc71d3ca07da32eab84588c2898a70050e420ede32cfe734f554");

  const std::vector<StagedAssetReference> project{reference(ReferenceOrigin::project, "levels/a:b.png", "png")};
  EXPECT_EQ(reference_destination_path(project[0]), "levels/a:b.png");
  EXPECT_EQ(selected_references_digest(project), "080ce739b19dfb7e2ae5f2bb5964848e86a30611fa08d07ef892fa953f602b97");

  const std::vector<StagedAssetReference> computer{reference(ReferenceOrigin::computer, {}, "glb")};
  EXPECT_EQ(reference_destination_path(computer[0]), "assets/quillory/computer/" + kSha + ".glb");
  EXPECT_EQ(selected_references_digest(computer), "634394284915683cb7d924c5931c39b7946b811c9c98058b1121108f84491300");
}

}  // namespace
}  // namespace quillory::assets
