#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset_transactions/turn_digest.h"
#include "assets/reference_digest.h"

namespace quillory::asset_transactions {
namespace {

using local_state::StagedAttachment;

const std::string kMessageDigest = "ebf43dae781c0067ae067a6337138bccbdcdc747e2822dd3c1048a3a10b21da3";

std::vector<StagedAttachment> two_attachments() {
  return {{"/s/0-cat.png", "cat.png", std::string(64, 'a'), 3, false},
          {"/s/1-notes", "notes:1\n.txt", std::string(64, 'b'), 4, true}};
}

TEST(TurnDigest, GoldenVectors) {
  const std::vector<StagedAttachment> none;
  EXPECT_EQ(write_turn_digest("make a game", none, std::nullopt), kMessageDigest);
  EXPECT_EQ(write_turn_digest("make a game", two_attachments(), std::nullopt),
            "83f3c4b98b0d1f51324f37296908a4e3ac52677d2b42c267fe7780a0ecfda3d3");
  EXPECT_EQ(write_turn_digest("make a game", two_attachments(), std::string("refs-digest")),
            "bfd4b99f6ec0dd082219994ff3c2c39fc762b3a24944d6f1cb097756e13d9077");
  EXPECT_EQ(write_turn_digest("make a game", none, std::string("refs-digest")),
            "da6a89ffd54472a514e8377a77703f2b5889f615d223eff586e23ec547fa8a47");
}

TEST(TurnDigest, TakesTheDigestOfThePickedAssetReferences) {
  const std::vector<StagedAttachment> none;
  const std::vector<assets::StagedAssetReference> one_library{
      {assets::ReferenceOrigin::library, {}, "asset_" + std::string(64, 'a'), std::string(64, 'a'), std::nullopt}};
  EXPECT_EQ(write_turn_digest("make a game", none, assets::asset_references_digest(one_library)),
            "d32d55773f2df118056836d1da80b4d6c6d785c5dc85ca1e50ff77b9e78ea0f4");
  EXPECT_EQ(write_turn_digest("make a game", none, assets::asset_references_digest({})), kMessageDigest);
}

TEST(TurnDigest, UnicodeWhiteSpaceAtTheEndsIsTrimmedAlike) {
  const std::vector<StagedAttachment> none;
  for (const char* message : {"  make a game\n\r\n", "\t\nmake a game", "\xC2\xA0make a game\xC2\xA0",
                              "\xE3\x80\x80make a game\xE3\x80\x80", "\xE2\x80\xA8make a game\xC2\x85"}) {
    EXPECT_EQ(write_turn_digest(message, none, std::nullopt), kMessageDigest) << message;
  }
  EXPECT_NE(write_turn_digest("make  a game", none, std::nullopt), kMessageDigest);
  // A zero-width space is not White_Space.
  EXPECT_NE(write_turn_digest("\xE2\x80\x8Bmake a game", none, std::nullopt), kMessageDigest);
}

TEST(TurnDigest, AttachmentOrderAndRepeatsCount) {
  auto list = two_attachments();
  const auto forward = write_turn_digest("m", list, std::nullopt);
  std::swap(list[0], list[1]);
  EXPECT_NE(write_turn_digest("m", list, std::nullopt), forward);

  const std::vector<StagedAttachment> once{list[0]};
  const std::vector<StagedAttachment> twice{list[0], list[0]};
  EXPECT_NE(write_turn_digest("m", once, std::nullopt), write_turn_digest("m", twice, std::nullopt));

  // Only kind, SHA-256 and display name count: the staged path and length do not.
  auto moved = two_attachments();
  moved[0].staged_path = "/elsewhere";
  moved[0].byte_length = 99;
  EXPECT_EQ(write_turn_digest("m", moved, std::nullopt), forward);
  moved[0].is_text = true;
  EXPECT_NE(write_turn_digest("m", moved, std::nullopt), forward);
}

}  // namespace
}  // namespace quillory::asset_transactions
