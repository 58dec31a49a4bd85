#include "asset_transactions/turn_digest.h"

#include "common/digest.h"
#include "common/text.h"

namespace quillory::asset_transactions {

std::string write_turn_digest(std::string_view message, std::span<const local_state::StagedAttachment> attachments,
                              const std::optional<std::string>& asset_references_digest) {
  std::string digest = common::sha256_hex(common::trim_unicode_white_space(message));
  if (!attachments.empty()) {
    std::string text;
    text.append(kTurnDigestSchema).append("\n");
    text.append(digest).append("\n");
    text.append(std::to_string(attachments.size())).append("\n");
    for (const auto& attachment : attachments) {
      text.append(attachment.is_text ? "text" : "image").append(":");
      text.append(attachment.sha256).append(":");
      text.append(attachment.display_name).append("\n");
    }
    digest = common::sha256_hex(text);
  }
  if (asset_references_digest) {
    std::string text;
    text.append(kTurnDigestWithAssetReferencesSchema).append("\n");
    text.append(digest).append("\n");
    text.append(*asset_references_digest).append("\n");
    digest = common::sha256_hex(text);
  }
  return digest;
}

}  // namespace quillory::asset_transactions
