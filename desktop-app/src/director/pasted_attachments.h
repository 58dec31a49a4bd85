#pragma once
// Attachments that start as data rather than a file: pasted text, a picture from the clipboard
// or handed over as Base64. Each is written as a new file into the owner-only folder
// "director-clipboard-v1" beneath the support folder and then loaded like a picked file, so
// staged attachments obey the same rules. Staged files are never removed here.
//
// Failures are bare codes: "unreadable", "too_large", "unsupported_type", "staging_failed",
// "staging_failed:private_child:" + the folder check's detail, and the loader's codes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "director/turn_attachments.h"

namespace quillory::director {

inline constexpr std::string_view clipboard_staging_folder_name = "director-clipboard-v1";
inline constexpr std::size_t kMaxPastedPictureCharacters = 13'981'018;

// Stages the text exactly as given as "message-<8 hex digits>.txt". Empty after trimming
// white space: "unreadable"; more than 256 KiB: "too_large".
[[nodiscard]] common::Result<std::vector<PendingAttachment>> stage_pasted_text(std::string_view text,
                                                                               std::string_view staging_root);

// Stages picture bytes as "pasted-<uuid>.<png|jpg|gif|webp>" by their sniffed type. No known
// type: "unsupported_type"; over 10 MiB: "too_large".
[[nodiscard]] common::Result<std::vector<PendingAttachment>> stage_clipboard_image(std::string_view bytes,
                                                                                   std::string_view staging_root);

// Strict standard Base64 (padding required, nothing but the alphabet) after trimming white
// space from both ends. Over 13,981,018 characters: "too_large" before decoding; any
// decoding error: "unreadable".
[[nodiscard]] common::Result<std::string> decode_pasted_picture(std::string_view text);

}  // namespace quillory::director
