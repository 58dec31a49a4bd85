#include "director/attachments.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "common/path_text.h"
#include "common/text.h"
#include "path_policy/authority.h"
#include "platform/file_ops.h"

namespace quillory::director {
namespace {

struct PictureExtension {
  std::string_view extension;
  PictureType type;
};

constexpr std::array<PictureExtension, 5> kPictureExtensions{{{"png", PictureType::png},
                                                              {"jpg", PictureType::jpeg},
                                                              {"jpeg", PictureType::jpeg},
                                                              {"gif", PictureType::gif},
                                                              {"webp", PictureType::webp}}};
constexpr std::array<std::string_view, 35> kTextExtensions{
    "txt", "md",  "markdown", "json", "jsonc", "log", "csv", "tsv", "yaml", "yml", "toml", "ini",
    "cfg", "env", "gd",       "gdshader", "tres", "tscn", "cs", "cpp", "cc",  "h",   "hpp",  "rs",
    "ts",  "tsx", "js",       "jsx",  "py",    "sh",  "sql", "html", "css", "xml", "svg"};

std::string_view file_name_of(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// None when the name has no extension: no dot, or its only dot is the first character.
std::optional<std::string> lower_extension(std::string_view path) {
  const std::string_view name = file_name_of(path);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = name.substr(dot + 1);
  if (!common::is_valid_utf8(extension)) return std::nullopt;
  std::string lower(extension);
  std::ranges::transform(lower, lower.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

std::optional<PictureType> picture_type_for_extension(std::string_view extension) {
  for (const auto& row : kPictureExtensions) {
    if (row.extension == extension) return row.type;
  }
  return std::nullopt;
}

bool is_plain_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

std::unexpected<common::ErrorText> refuse(std::string_view code) { return common::fail(std::string(code)); }

std::uint64_t limit_of(AttachmentKind kind) {
  return kind == AttachmentKind::image ? kMaxImageAttachmentBytes : kMaxTextAttachmentBytes;
}

// The whole file from the held handle, starting with room for its length at open.
common::Result<std::string> read_opened(const OpenedAttachment& opened) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(opened.length));
  std::array<std::byte, 64 * 1024> chunk{};
  while (true) {
    auto got = platform::read_some(opened.handle.get(), chunk);
    if (!got) return refuse("unreadable");
    if (*got == 0) return bytes;
    bytes.append(reinterpret_cast<const char*>(chunk.data()), *got);
  }
}

}  // namespace

std::string_view attachment_kind_text(AttachmentKind kind) { return kind == AttachmentKind::image ? "image" : "text"; }

std::optional<AttachmentKind> attachment_kind_for_path(std::string_view path) {
  const auto extension = lower_extension(path);
  if (!extension) return std::nullopt;
  if (picture_type_for_extension(*extension)) return AttachmentKind::image;
  if (std::ranges::find(kTextExtensions, *extension) != kTextExtensions.end()) return AttachmentKind::text;
  return std::nullopt;
}

std::optional<PictureType> sniff_picture_type(std::string_view bytes) {
  // Content too short for a row skips that row and every later one; the PNG row comes first.
  if (bytes.size() < 8) return std::nullopt;
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return PictureType::png;
  if (bytes.starts_with("\xFF\xD8\xFF")) return PictureType::jpeg;
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return PictureType::gif;
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return PictureType::webp;
  return std::nullopt;
}

std::string attachment_display_name(std::string_view path) {
  const std::string text = common::lossy_utf8_text(file_name_of(path));
  std::string name;
  for (char c : text) {
    if (is_plain_name_byte(c)) {
      name += c;
    } else if (name.empty() || name.back() != '_') {
      name += '_';
    }
  }
  name.erase(0, name.find_first_not_of('.') == std::string::npos ? name.size() : name.find_first_not_of('.'));
  if (name.size() > kMaxAttachmentDisplayName) {
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxAttachmentDisplayName - 1) {
      const std::string tail = name.substr(dot);
      name = name.substr(0, kMaxAttachmentDisplayName - tail.size()) + tail;
    } else {
      name.resize(kMaxAttachmentDisplayName);
    }
  }
  if (name.empty()) return "attachment";
  return name;
}

common::Result<OpenedAttachment> open_attachment_file(std::string_view path) {
  // A file on a stick or a Windows drive shows the mount's owner; it is still the user's own.
  auto stream = path_policy::open_project_file_authority(path, path_policy::FileOwnerCheck::where_volume_keeps_owners);
  if (!stream) return refuse("not_a_file");
  return OpenedAttachment{std::move(stream->handle), stream->size};
}

common::Result<OpenedAttachment> check_previewable_picture(std::string_view path) {
  if (attachment_kind_for_path(path) != AttachmentKind::image) return refuse("unsupported_type");
  auto opened = open_attachment_file(path);
  if (!opened) return std::unexpected(opened.error());
  if (opened->length > kMaxImageAttachmentBytes) return refuse("too_large");
  return opened;
}

common::Result<std::vector<LoadedAttachment>> load_director_attachments(std::span<const std::string> paths) {
  if (paths.size() > kMaxAttachments) return refuse("too_many");
  std::vector<LoadedAttachment> loaded;
  loaded.reserve(paths.size());
  std::uint64_t total = 0;
  for (const auto& path : paths) {
    const auto kind = attachment_kind_for_path(path);
    if (!kind) return refuse("unsupported_type");
    auto opened = open_attachment_file(path);
    if (!opened) return std::unexpected(opened.error());
    const std::uint64_t limit = limit_of(*kind);
    if (opened->length > limit) return refuse("too_large");
    total = opened->length > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                                : total + opened->length;
    if (total > kMaxAttachmentTotalBytes) return refuse("total_too_large");
    auto bytes = read_opened(*opened);
    if (!bytes) return std::unexpected(bytes.error());
    // The file may have grown after it was opened.
    if (bytes->size() > limit) return refuse("too_large");
    if (*kind == AttachmentKind::text) {
      if (!common::is_valid_utf8(*bytes) || bytes->find('\0') != std::string::npos) return refuse("not_utf8");
    } else {
      const auto named = picture_type_for_extension(*lower_extension(path));
      const auto found = sniff_picture_type(*bytes);
      if (!found || found != named) return refuse("type_mismatch");
    }
    loaded.push_back({attachment_display_name(path), std::move(*bytes), *kind});
  }
  return loaded;
}

}  // namespace quillory::director
