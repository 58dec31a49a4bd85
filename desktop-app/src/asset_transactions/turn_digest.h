#pragma once
// The turn digest: one SHA-256 that ties a turn's records to exactly what the user asked (the
// message, the staged attachments and the picked asset references). The turn body writes it
// when a turn starts and the local asset transactions recompute it before acting for the turn,
// so both call this one function and its text form never changes.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "local_state/messages.h"

namespace quillory::asset_transactions {

inline constexpr std::string_view kTurnDigestSchema = "quillory.directorTurnDigest.v1";
inline constexpr std::string_view kTurnDigestWithAssetReferencesSchema =
    "quillory.directorTurnDigest.withAssetReferences.v1";

// 64 lower-case hex digits. The message is trimmed of White_Space at both ends; of each
// attachment only its kind, SHA-256 and display name count, in list order, written unescaped.
[[nodiscard]] std::string write_turn_digest(std::string_view message,
                                            std::span<const local_state::StagedAttachment> attachments,
                                            const std::optional<std::string>& asset_references_digest);

}  // namespace quillory::asset_transactions
