#include "asset_transactions/creator_keys.h"

namespace quillory::asset_transactions {

std::vector<CreatorKeyFile> creator_key_file_name(const CreatorCredentials& credentials) {
  std::vector<CreatorKeyFile> files;
  if (credentials.picture_openrouter) files.push_back({"image", ".creator-openrouter-key"});
  if (credentials.model_tripo) files.push_back({"model", ".creator-tripo-key"});
  if (credentials.sound_elevenlabs) files.push_back({"audio", ".creator-elevenlabs-key"});
  return files;
}

}  // namespace quillory::asset_transactions
