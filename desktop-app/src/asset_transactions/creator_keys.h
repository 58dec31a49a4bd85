#pragma once
// A turn's creator credentials (the user's own keys for pictures at OpenRouter, 3D models at
// Tripo and sounds at ElevenLabs) and the per-turn key files they are handed over in. The keys
// are secrets: held in wiping buffers and never logged.

#include <optional>
#include <string_view>
#include <vector>

#include "runtime/secret_bytes.h"

namespace quillory::asset_transactions {

struct CreatorCredentials {
  std::optional<runtime::SecretBytes> picture_openrouter;
  std::optional<runtime::SecretBytes> model_tripo;
  std::optional<runtime::SecretBytes> sound_elevenlabs;
};

struct CreatorKeyFile {
  std::string_view asset_kind;  // "image", "model" or "audio"
  std::string_view file_name;
};

// One entry per credential present, in the order picture, 3D model, sound; empty when none is.
[[nodiscard]] std::vector<CreatorKeyFile> creator_key_file_name(const CreatorCredentials& credentials);

}  // namespace quillory::asset_transactions
