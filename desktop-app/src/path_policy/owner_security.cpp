#include "path_policy/owner_security.h"

#include <string>

#include "path_policy/relative_path.h"
#include "path_policy/rooted_open.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"

namespace quillory::path_policy {
namespace {

constexpr std::size_t max_name_units = 32767;

bool is_known_mode(std::uint32_t mode) {
  return mode == 0600 || mode == 0700 || mode == 0644 || mode == 0755;
}

common::Result<bool> check_mode_descriptor(int handle, std::uint32_t mode, bool directory) {
  auto descriptor = security_descriptor_from_mode(mode, directory);
  if (!descriptor) return std::unexpected(descriptor.error());
  return check_owner_security(handle, *descriptor);
}

}  // namespace

common::Result<std::uint32_t> process_user_sid(TokenInformationClass) {
  return platform::current_user_id();
}

common::Result<bool> read_handle_owner_security(int handle) {
  auto facts = platform::read_file_facts(handle);
  if (!facts) {
    return settle_security_by_volume(
        handle, common::fail("project_rooted_owner_security_read_failed", std::to_string(facts.error().code)));
  }
  auto user = process_user_sid(TokenInformationClass::user);
  if (!user) return settle_security_by_volume(handle, std::unexpected(user.error()));
  if (facts->owner_uid == *user) return true;
  auto owner = process_user_sid(TokenInformationClass::owner);
  if (!owner) return settle_security_by_volume(handle, std::unexpected(owner.error()));
  if (facts->owner_uid == *owner) return true;
  return settle_security_by_volume(handle, false);
}

common::Result<bool> check_owner_security(int handle, const SecurityDescriptor& expected) {
  if (!is_known_mode(expected.mode)) {
    return settle_security_by_volume(handle, common::fail("project_rooted_lock_security_descriptor_invalid"));
  }
  auto facts = platform::read_file_facts(handle);
  if (!facts) {
    return settle_security_by_volume(
        handle, common::fail("project_rooted_lock_security_read_failed", std::to_string(facts.error().code)));
  }
  bool is_directory = facts->type == platform::FileType::directory;
  if (facts->owner_uid == expected.owner_uid && facts->mode == expected.mode &&
      is_directory == expected.directory) {
    return true;
  }
  return settle_security_by_volume(handle, false);
}

common::Result<bool> settle_security_by_volume(int handle, common::Result<bool> result) {
  if (result && *result) return true;
  auto volume = platform::read_volume_facts(handle);
  if (!volume) return common::fail("project_volume_information_failed", volume.error().text());
  if (volume->enforces_modes) return result;
  // Such a volume shows every file with the mount's owner and mode: passing the check there
  // would hand a private file to every user of the machine.
  return common::fail("project_volume_owner_security_unsupported");
}

common::Result<bool> verify_private_owner_security(int handle) {
  auto as_folder = check_mode_descriptor(handle, 0700, true);
  if (!as_folder || *as_folder) return as_folder;
  return check_mode_descriptor(handle, 0600, false);
}

common::Result<bool> verify_private_owner_security_inst2(int handle, std::uint32_t mode) {
  return check_mode_descriptor(handle, mode, false);
}

common::Result<bool> verify_private_owner_security_inst3(int handle) {
  return check_mode_descriptor(handle, 0700, true);
}

common::Result<bool> verify_lock_owner_security(int handle) { return check_mode_descriptor(handle, 0600, false); }

common::Result<platform::UniqueFd> create_owner_only_file_beneath(
    int parent, std::string_view name, const std::optional<SecurityDescriptor>& descriptor,
    bool directory, bool delete_access, std::string_view error_code) {
  if (utf16_unit_count(name) > max_name_units) return common::fail("project_rooted_lock_name_too_long");
  constexpr std::string_view component_invalid = "project_path_windows_component_invalid";
  auto checked = check_windows_component_name(name, component_invalid);
  if (!checked) return std::unexpected(checked.error());
  if (is_windows_reserved_name(name)) return common::fail(std::string(component_invalid));
  auto created = create_new_beneath_handle(parent, name, descriptor, directory, delete_access);
  if (!created) return common::fail(error_code, created.error().text());
  return std::move(*created);
}

}  // namespace quillory::path_policy
