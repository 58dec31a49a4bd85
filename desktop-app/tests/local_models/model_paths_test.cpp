// Model store blob paths.

#include "local_models/model_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillory::local_models {
namespace {

TEST(ModelBlobPath, RecognisesContentAddressedBlobs) {
  for (const std::string& good :
       std::vector<std::string>{"/home/ann/.ollama/models/blobs/sha256-0a1B2c", "/m/BLOBS/md5-ff",
                                "blobs/sha256-9", "/m/Blobs//sha256-abc"}) {
    EXPECT_TRUE(is_model_blob_path(good)) << good;
  }
  for (const std::string& bad :
       std::vector<std::string>{"sha256-abc", "/sha256-abc", "/m/blob/sha256-abc", "/m/blobs/sha256-xyz",
                                "/m/blobs/sha256-", "/m/blobs/-abc", "/m/blobs/sha_256-abc",
                                "/m/blobs/sha256-ab-cd", "/m/blobs/sha256-abc/", "/m/blobs/"}) {
    EXPECT_FALSE(is_model_blob_path(bad)) << bad;
  }
}

}  // namespace
}  // namespace quillory::local_models
