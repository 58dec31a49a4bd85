#include "director/pasted_attachments.h"

#include <algorithm>
#include <utility>

#include "common/base64.h"
#include "common/text.h"
#include "common/uuid.h"
#include "path_policy/authority.h"
#include "path_policy/write_new.h"

namespace quillory::director {
namespace {

std::string_view picture_extension(PictureType type) {
  switch (type) {
    case PictureType::png: return "png";
    case PictureType::jpeg: return "jpg";
    case PictureType::gif: return "gif";
    case PictureType::webp: return "webp";
  }
  return "png";
}

// Writes the bytes as a new file in the clipboard staging folder and loads it back through the
// attachment checks.
common::Result<std::vector<PendingAttachment>> stage_new_file(std::string_view staging_root, const std::string& name,
                                                              std::string_view bytes) {
  auto root = path_policy::open_project_authority(staging_root);
  if (!root) return common::fail("staging_failed");
  auto folder = create_private_staging_directory(*root, clipboard_staging_folder_name);
  if (!folder) return std::unexpected(folder.error());
  if (!path_policy::project_rooted_write_new(*folder, name, bytes)) return common::fail("staging_failed");
  const std::vector<std::string> paths{folder->path() + "/" + name};
  auto loaded = load_director_attachments(paths);
  if (!loaded) return std::unexpected(loaded.error());
  const auto& item = loaded->front();
  return std::vector<PendingAttachment>{{paths.front(), item.display_name, item.kind, item.bytes.size()}};
}

std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

common::Result<std::vector<PendingAttachment>> stage_pasted_text(std::string_view text,
                                                                 std::string_view staging_root) {
  if (common::trim_unicode_white_space(text).empty()) return common::fail("unreadable");
  if (text.size() > kMaxTextAttachmentBytes) return common::fail("too_large");
  std::string uuid = common::new_uuid_v4();
  std::erase(uuid, '-');
  return stage_new_file(staging_root, "message-" + uuid.substr(0, 8) + ".txt", text);
}

common::Result<std::vector<PendingAttachment>> stage_clipboard_image(std::string_view bytes,
                                                                     std::string_view staging_root) {
  const auto type = sniff_picture_type(bytes);
  if (!type) return common::fail("unsupported_type");
  if (bytes.size() > kMaxImageAttachmentBytes) return common::fail("too_large");
  const std::string name = "pasted-" + common::new_uuid_v4() + "." + std::string(picture_extension(*type));
  return stage_new_file(staging_root, name, bytes);
}

common::Result<std::string> decode_pasted_picture(std::string_view text) {
  const std::string_view trimmed = common::trim_unicode_white_space(text);
  if (character_count(trimmed) > kMaxPastedPictureCharacters) return common::fail("too_large");
  auto decoded = common::base64_decode(trimmed);
  if (!decoded) return common::fail("unreadable");
  return std::string(decoded->begin(), decoded->end());
}

}  // namespace quillory::director
