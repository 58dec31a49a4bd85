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
#include "path_policy/rooted_open.h"
#include "path_policy/rooted_read.h"
#include "platform/whole_file.h"

namespace quillory::director {
namespace {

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

common::Result<std::vector<InspectedAttachment>> inspect_attachment_candidates(
    const std::vector<AttachmentCandidate>& candidates) {
  std::vector<std::string> paths;
  paths.reserve(candidates.size());
  for (const auto& candidate : candidates) paths.push_back(candidate.path);
  auto loaded = load_director_attachments(paths);
  if (!loaded) return common::fail("director_attachment_" + loaded.error().text());
  return loaded;
}

common::Result<path_policy::ProjectRoot> create_private_staging_directory(const path_policy::ProjectRoot& root,
                                                                          std::string_view name) {
  auto found = path_policy::project_rooted_open_child(root, name);
  if (!found) return common::fail("staging_failed");
  if (!*found) {
    // Created exclusively: of two callers creating it at once, the second fails.
    auto created = path_policy::project_rooted_ensure_private_directory(root, name, /*create=*/true);
    if (!created) return common::fail("staging_failed");
    return created;
  }
  found->reset();
  auto opened = path_policy::project_rooted_ensure_private_directory(root, name, /*create=*/false);
  if (!opened) return common::fail("staging_failed:private_child", opened.error().text());
  return opened;
}

common::Result<std::vector<PendingAttachment>> attachment_images_allowed(
    const std::vector<AttachmentCandidate>& candidates, bool images_allowed) {
  if (!images_allowed) {
    for (const auto& candidate : candidates) {
      if (attachment_kind_for_path(candidate.path) == AttachmentKind::image) {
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
