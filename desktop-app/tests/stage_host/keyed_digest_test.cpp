#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/digest.h"
#include "stage_host/keyed_digest.h"

namespace quillory::stage_host {
namespace {

std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(KeyedDigest, EqualsOneShotHmacOverTheJoinedMessage) {
  // Keys below, at and above the 64-byte block, the empty key included.
  for (const std::string& key : {std::string(), std::string(32, 'k'), std::string(64, 'b'), std::string(100, 'z')}) {
    const std::string big(2 * 1024 * 1024, 'x');
    const std::string joined = std::string("tag") + '\0' + "a" + '\0' + "" + '\0' + big;
    EXPECT_EQ(keyed_digest(bytes(key), "tag", {"a", "", big}), common::hmac_sha256(key, joined)) << key.size();
  }
}

TEST(KeyedDigest, PartBoundariesChangeTheDigest) {
  const std::string key(32, '\x07');
  const auto base = keyed_digest(bytes(key), "t", {"ab", "c"});
  EXPECT_NE(base, keyed_digest(bytes(key), "t", {"a", "bc"}));
  EXPECT_NE(base, keyed_digest(bytes(key), "t", {"ab", "c", ""}));
  EXPECT_NE(base, keyed_digest(bytes(key), "u", {"ab", "c"}));
  const std::vector<std::string_view> parts{"ab", "c"};
  EXPECT_EQ(base, keyed_digest(bytes(key), "t", std::span<const std::string_view>(parts)));
}

}  // namespace
}  // namespace quillory::stage_host
