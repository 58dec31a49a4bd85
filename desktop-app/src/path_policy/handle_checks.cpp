#include "path_policy/handle_checks.h"

#include "path_policy/project_root.h"
#include "platform/file_facts.h"

namespace quillory::path_policy {
namespace {

using platform::FileType;

common::Result<platform::FileFacts> read_facts_for_check(int handle) {
  auto facts = platform::read_file_facts(handle);
  if (!facts) return common::fail("project_handle_metadata_failed", facts.error().text());
  return *facts;
}

std::uint32_t attributes_of(const platform::FileFacts& facts) {
  std::uint32_t attributes = 0;
  if (facts.type == FileType::directory) attributes |= file_attribute_directory;
  if (facts.type == FileType::symlink) attributes |= file_attribute_reparse_point;
  if ((facts.mode & 0200) == 0) attributes |= file_attribute_read_only;
  return attributes;
}

}  // namespace

common::Result<void> ensure_plain_file_handle(int handle) {
  auto facts = read_facts_for_check(handle);
  if (!facts) return std::unexpected(facts.error());
  if (facts->type != FileType::regular) return common::fail("project_path_not_plain_file");
  return common::ok();
}

common::Result<void> ensure_plain_entry_handle(int handle) {
  auto facts = read_facts_for_check(handle);
  if (!facts) return std::unexpected(facts.error());
  if (facts->type != FileType::regular && facts->type != FileType::directory) {
    return common::fail("project_path_not_plain_entry");
  }
  return common::ok();
}

common::Result<void> ensure_plain_directory_handle(int handle) {
  auto facts = read_facts_for_check(handle);
  if (!facts) return std::unexpected(facts.error());
  if (facts->type != FileType::directory) return common::fail("project_path_not_plain_directory");
  return common::ok();
}

common::Result<void> ensure_same_volume_as_root(int handle, const ProjectRoot& root) {
  if (root.identity().as_unix() == nullptr) return common::fail("project_root_identity_platform_mismatch");
  const auto known = root.known_volume();
  if (!known) {
    auto identity = read_handle_file_id(handle);
    if (!identity) return std::unexpected(identity.error());
    const auto* own = identity->as_unix();
    if (own == nullptr || own->device != root.identity().as_unix()->device) {
      return common::fail("project_path_volume_changed");
    }
    return common::ok();
  }
  auto facts = platform::read_file_facts_on_volume(handle, *known);
  if (!facts) return common::fail("project_identity_read_failed", facts.error().text());
  return ensure_facts_on_root_volume(*facts, root);
}

common::Result<platform::FileFacts> read_facts_on_root_volume(int handle, const ProjectRoot& root) {
  const auto known = root.known_volume();
  auto facts = known ? platform::read_file_facts_on_volume(handle, *known) : platform::read_file_facts(handle);
  if (!facts) return common::fail("project_handle_metadata_failed", facts.error().text());
  return *facts;
}

common::Result<void> ensure_facts_on_root_volume(const platform::FileFacts& facts, const ProjectRoot& root) {
  const auto* root_identity = root.identity().as_unix();
  if (root_identity == nullptr) return common::fail("project_root_identity_platform_mismatch");
  if (facts.volume_id != root_identity->device) return common::fail("project_path_volume_changed");
  return common::ok();
}

common::Result<HandleIdentity> read_handle_identity(int handle) {
  auto facts = read_facts_for_check(handle);
  if (!facts) return std::unexpected(facts.error());
  auto identity = read_handle_file_id(handle);
  if (!identity) return std::unexpected(identity.error());
  HandleIdentity out;
  out.identity = *identity;
  out.links = facts->link_count;
  out.size = facts->size;
  out.attributes = attributes_of(*facts);
  out.mode = facts->mode;
  return out;
}

std::string file_system_label(std::string_view file_system_name) {
  std::string label;
  for (char c : file_system_name) {
    if (label.size() == 16) break;
    if (c >= 'A' && c <= 'Z') {
      label.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      label.push_back(c);
    }
  }
  if (label.empty()) label = "unknown";
  return label;
}

VolumeKind handle_volume_kind(int handle) {
  auto facts = platform::read_volume_facts(handle);
  if (!facts) return VolumeKind{"unknown", "other"};
  return VolumeKind{file_system_label(facts->file_system_name), facts->drive_kind};
}

}  // namespace quillory::path_policy
