#include "director/turn_attachments.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <span>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/digest.h"
#include "common/path_text.h"
#include "common/text.h"
#include "director/private_folders.h"
#include "path_policy/authority.h"
#include "path_policy/create_only.h"
#include "path_policy/private_directory.h"
#include "path_policy/rooted_read.h"
#include "platform/whole_file.h"

namespace quillory::director {
namespace {

constexpr std::array<std::string_view, 5> kImageExtensions{"png", "jpg", "jpeg", "gif", "webp"};
constexpr std::array<std::string_view, 35> kTextExtensions{
    "txt", "md",  "markdown", "json", "jsonc", "log", "csv", "tsv", "yaml", "yml", "toml", "ini",
    "cfg", "env", "gd",       "gdshader", "tres", "tscn", "cs", "cpp", "cc",  "h",   "hpp",  "rs",
    "ts",  "tsx", "js",       "jsx",  "py",    "sh",  "sql", "html", "css", "xml", "svg"};

std::string lower_extension(std::string_view path) {
  std::string extension = std::filesystem::path(path).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  std::ranges::transform(extension, extension.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return extension;
}

bool contains(std::span<const std::string_view> list, std::string_view word) {
  return std::ranges::find(list, word) != list.end();
}

// The picture's first bytes name the type its extension claims.
bool image_content_matches(std::string_view extension, std::string_view bytes) {
  if (extension == "png") return bytes.starts_with("\x89PNG\r\n\x1A\n");
  if (extension == "jpg" || extension == "jpeg") return bytes.starts_with("\xFF\xD8\xFF");
  if (extension == "gif") return bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a");
  if (extension == "webp") return bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP";
  return false;
}

bool is_operation_id(std::string_view id) {
  if (id.empty() || id.size() > 128 || id.front() == '.') return false;
  return std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::unexpected<common::ErrorText> staging_failed() { return common::fail(std::string(kAttachmentStagingFailed)); }

}  // namespace

std::string_view attachment_kind_text(AttachmentKind kind) { return kind == AttachmentKind::image ? "image" : "text"; }

common::Result<std::vector<InspectedAttachment>> inspect_attachment_candidates(
    const std::vector<AttachmentCandidate>& candidates) {
  if (candidates.size() > kMaxAttachments) return common::fail("director_attachment_too_many");
  std::vector<InspectedAttachment> inspected;
  std::uint64_t total = 0;
  for (const auto& candidate : candidates) {
    const std::string extension = lower_extension(candidate.path);
    AttachmentKind kind;
    if (contains(kImageExtensions, extension)) {
      kind = AttachmentKind::image;
    } else if (contains(kTextExtensions, extension)) {
      kind = AttachmentKind::text;
    } else {
      return common::fail("director_attachment_unsupported_type");
    }
    const std::uint64_t limit = kind == AttachmentKind::image ? kMaxImageAttachmentBytes : kMaxTextAttachmentBytes;
    auto read = platform::read_file_up_to(candidate.path, limit);
    if (!read) return common::fail("director_attachment_unreadable");
    if (read->over_limit) return common::fail("director_attachment_too_large");
    total += read->bytes.size();
    if (total > kMaxAttachmentTotalBytes) return common::fail("director_attachment_total_too_large");
    if (kind == AttachmentKind::text && !common::is_valid_utf8(read->bytes)) {
      return common::fail("director_attachment_not_utf8");
    }
    if (kind == AttachmentKind::image && !image_content_matches(extension, read->bytes)) {
      return common::fail("director_attachment_type_mismatch");
    }
    inspected.push_back({common::lossy_utf8_text(std::filesystem::path(candidate.path).filename().native()),
                         std::move(read->bytes), kind});
  }
  return inspected;
}

common::Result<path_policy::ProjectRoot> create_private_staging_directory(const path_policy::ProjectRoot& root,
                                                                          std::string_view name) {
  if (auto opened = path_policy::project_rooted_ensure_private_directory(root, name, /*create=*/false)) {
    return opened;
  }
  auto created = path_policy::project_rooted_ensure_private_directory(root, name, /*create=*/true);
  if (created) return created;
  // Made by someone else in between: it must still prove itself owner-only.
  if (auto opened = path_policy::project_rooted_ensure_private_directory(root, name, /*create=*/false)) {
    return opened;
  }
  return std::unexpected(created.error());
}

common::Result<std::vector<PendingAttachment>> attachment_images_allowed(
    const std::vector<AttachmentCandidate>& candidates, bool images_allowed) {
  if (!images_allowed) {
    for (const auto& candidate : candidates) {
      if (contains(kImageExtensions, lower_extension(candidate.path))) {
        return common::fail("director_attachment_images_not_supported");
      }
    }
  }
  auto inspected = inspect_attachment_candidates(candidates);
  if (!inspected) return std::unexpected(inspected.error());
  std::vector<PendingAttachment> pending;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& item = (*inspected)[i];
    pending.push_back({candidates[i].path, item.display_name, item.kind, item.bytes.size()});
  }
  return pending;
}

common::Result<std::string> write_pending_attachments(const std::vector<PendingAttachment>& attachments) {
  std::string text = "[";
  for (const auto& attachment : attachments) {
    if (!common::is_valid_utf8(attachment.path) || !common::is_valid_utf8(attachment.display_name)) {
      return common::fail("path contains invalid UTF-8 characters");
    }
    nlohmann::ordered_json record{{"path", attachment.path},
                                  {"displayName", attachment.display_name},
                                  {"kind", attachment_kind_text(attachment.kind)},
                                  {"byteLength", attachment.byte_length}};
    if (text.size() > 1) text += ",";
    text += record.dump();
  }
  text += "]";
  return text;
}

common::ErrorText staging_failed_error(const common::ErrorText&) { return common::ErrorText(std::string(kAttachmentStagingFailed)); }

common::Result<TurnAttachmentStaging> stage_turn_attachments(std::string_view support_root,
                                                             std::string_view operation_id,
                                                             const std::vector<AttachmentCandidate>& candidates) {
  TurnAttachmentStaging staging;
  if (candidates.empty()) return staging;
  if (!is_operation_id(operation_id)) return staging_failed();
  auto inspected = inspect_attachment_candidates(candidates);
  if (!inspected) return std::unexpected(inspected.error());

  auto support = path_policy::open_project_authority(support_root);
  if (!support) return staging_failed();
  auto parent = create_private_staging_directory(*support, attachment_staging_folder_name);
  if (!parent) return staging_failed();
  auto folder = path_policy::project_rooted_ensure_private_directory(*parent, operation_id, /*create=*/true);
  if (!folder) {
    // An operation folder already there (from an earlier staging of the same operation) is
    // reused only when it proves owner-only; its first file then refuses to be replaced.
    folder = path_policy::project_rooted_ensure_private_directory(*parent, operation_id, /*create=*/false);
    if (!folder) return staging_failed();
  }

  for (std::size_t i = 0; i < inspected->size(); ++i) {
    const auto& item = (*inspected)[i];
    const std::string name = std::to_string(i) + "-" + item.display_name;
    if (!path_policy::project_rooted_write_new_supervised(*folder, name, as_bytes(item.bytes), {})) {
      return staging_failed();
    }
    const std::uint64_t limit =
        item.kind == AttachmentKind::image ? kMaxImageAttachmentBytes : kMaxTextAttachmentBytes;
    auto back = path_policy::project_rooted_read(*folder, name, limit);
    if (!back) return staging_failed();
    const std::string_view read_back(reinterpret_cast<const char*>(back->data()), back->size());
    if (read_back != item.bytes) return staging_failed();
    staging.attachments.push_back({folder->path() + "/" + name, item.display_name, common::sha256_hex(*back),
                                   back->size(), item.kind == AttachmentKind::text});
  }
  staging.parent.emplace(std::move(*parent));
  staging.folder.emplace(std::move(*folder));
  staging.folder_name = std::string(operation_id);
  return staging;
}

}  // namespace quillory::director
