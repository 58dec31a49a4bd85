#pragma once
// The one place where attachment files are judged: the kind by extension, the size limits,
// the content checks and the name an attachment is shown under. A file is opened once, beneath
// its folder, and read once from that handle; callers that keep or copy an attachment use the
// bytes answered here, never a second read by path.
//
// Every failure is the bare code ("too_many", "unsupported_type", "not_a_file", "too_large",
// "total_too_large", "unreadable", "not_utf8", "type_mismatch"); the command layer puts its
// own prefix in front.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/unique_fd.h"

namespace quillory::director {

enum class AttachmentKind : std::uint8_t { image = 0, text = 1 };

// "image" or "text".
[[nodiscard]] std::string_view attachment_kind_text(AttachmentKind kind);

enum class PictureType : std::uint8_t { png, jpeg, gif, webp };

inline constexpr std::size_t kMaxAttachments = 8;
inline constexpr std::uint64_t kMaxTextAttachmentBytes = 262'144;
inline constexpr std::uint64_t kMaxImageAttachmentBytes = 10'485'760;
inline constexpr std::uint64_t kMaxAttachmentTotalBytes = 20'971'520;
inline constexpr std::size_t kMaxAttachmentDisplayName = 64;

// One loaded file: the bytes are exactly those the checks passed.
struct LoadedAttachment {
  std::string display_name;
  std::string bytes;
  AttachmentKind kind = AttachmentKind::text;
};

// A file opened for an attachment, with its length at open. The caller owns the handle.
struct OpenedAttachment {
  platform::UniqueFd handle;
  std::uint64_t length = 0;
};

// The kind the file name's extension names (ASCII case ignored); none when it names neither.
[[nodiscard]] std::optional<AttachmentKind> attachment_kind_for_path(std::string_view path);

// The picture type the first bytes show; none when no signature matches.
[[nodiscard]] std::optional<PictureType> sniff_picture_type(std::string_view bytes);

// The file name made safe to show: ASCII letters, digits, "-" and "." kept, every run of other
// bytes one "_", no leading dots, at most 64 bytes keeping a short extension; "attachment" when
// nothing is left.
[[nodiscard]] std::string attachment_display_name(std::string_view path);

// Opens the absolute, canonical path of a plain file of this user beneath its folder, refusing
// links, without blocking on a FIFO or device; every refusal is "not_a_file".
[[nodiscard]] common::Result<OpenedAttachment> open_attachment_file(std::string_view path);

// A picture the user may preview before attaching it: "unsupported_type" unless the extension
// names a picture, "not_a_file", "too_large" over 10 MiB.
[[nodiscard]] common::Result<OpenedAttachment> check_previewable_picture(std::string_view path);

// Loads the paths in order, one entry per path; the first refusal ends the load and nothing
// partial is answered. More than 8 paths: "too_many" before anything is opened.
[[nodiscard]] common::Result<std::vector<LoadedAttachment>> load_director_attachments(
    std::span<const std::string> paths);

}  // namespace quillory::director
