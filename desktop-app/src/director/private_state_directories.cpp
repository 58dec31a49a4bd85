#include "director/private_state_directories.h"

#include <string>

#include "path_policy/owner_security.h"
#include "platform/access_lists.h"
#include "platform/file_facts.h"
#include "platform/file_ops.h"

namespace quillory::director {

namespace {

constexpr std::uint32_t owner_only_mode = 0700;
constexpr const char* not_a_directory_text = "private-state path exists but is not a directory";
constexpr const char* not_owner_only_text = "private-state directory is not owner-only";

common::ClassifiedError system_failure(const platform::SystemError& error) {
  return common::ClassifiedError(common::ErrorText(error.text()), error.kind());
}

common::ClassifiedError not_a_directory() {
  return common::ClassifiedError(common::ErrorText(not_a_directory_text), platform::ErrorClass::invalid_argument);
}

common::ClassifiedError not_owner_only() {
  return common::ClassifiedError(common::ErrorText(not_owner_only_text), platform::ErrorClass::access_denied);
}

// An owner-only check's answer: false is a folder that is not (or cannot be) owner-only; a
// check that could not run keeps its text.
common::ClassifiedResult<void> owner_only_answer(const common::Result<bool>& answer) {
  if (!answer) return std::unexpected(common::ClassifiedError(answer.error(), platform::ErrorClass::access_denied));
  if (!*answer) return std::unexpected(not_owner_only());
  return {};
}

common::ClassifiedResult<platform::UniqueFd> open_parent(const std::filesystem::path& folder) {
  const std::string leaf = folder.filename().string();
  if (!folder.is_absolute() || leaf.empty() || leaf == "." || leaf == "..") {
    return std::unexpected(system_failure(platform::SystemError::of(platform::ErrorClass::invalid_argument)));
  }
  auto parent = platform::open_absolute_directory(folder.parent_path().string());
  if (!parent) return std::unexpected(system_failure(parent.error()));
  return std::move(*parent);
}

// The folder's own entry (a final link is looked at, never followed), opened for reading.
common::ClassifiedResult<platform::UniqueFd> open_plain_folder(int parent, const std::string& leaf) {
  auto facts = platform::read_file_facts_beneath(parent, leaf);
  if (!facts) return std::unexpected(system_failure(facts.error()));
  if (facts->type != platform::FileType::directory) return std::unexpected(not_a_directory());
  platform::OpenOptions options;
  options.access = platform::Access::read;
  options.kind = platform::EntryKind::directory;
  auto opened = platform::open_beneath(parent, leaf, options);
  if (!opened) {
    // Replaced by a link or a file since it was looked at.
    const auto kind = opened.error().kind();
    if (kind == platform::ErrorClass::link_refused || kind == platform::ErrorClass::not_a_directory) {
      return std::unexpected(not_a_directory());
    }
    return std::unexpected(system_failure(opened.error()));
  }
  return std::move(*opened);
}

}  // namespace

common::ClassifiedResult<void> ensure_private_state_dir(const std::filesystem::path& folder) {
  auto parent = open_parent(folder);
  if (!parent) return std::unexpected(std::move(parent.error()));
  const std::string leaf = folder.filename().string();
  if (auto made = platform::make_directory_beneath(parent->get(), leaf, owner_only_mode);
      !made && made.error().kind() != platform::ErrorClass::exists) {
    return std::unexpected(system_failure(made.error()));
  }
  // A new folder is secured the same way: the umask or a default access list of the parent
  // may have given it more than its owner.
  auto opened = open_plain_folder(parent->get(), leaf);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // Another user's folder is never taken over or loosened: only its owner may make it private.
  if (auto owned = owner_only_answer(path_policy::read_handle_owner_security(opened->get())); !owned) {
    return std::unexpected(std::move(owned.error()));
  }
  if (auto moded = platform::set_mode_fd(opened->get(), owner_only_mode); !moded) {
    return std::unexpected(system_failure(moded.error()));
  }
  if (auto cleared = platform::remove_extended_access_lists(opened->get()); !cleared) {
    return std::unexpected(system_failure(cleared.error()));
  }
  return {};
}

common::ClassifiedResult<void> ensure_private_state_directories(std::span<const std::filesystem::path> folders) {
  for (const auto& folder : folders) {
    if (auto ensured = ensure_private_state_dir(folder); !ensured) return ensured;
    auto parent = open_parent(folder);
    if (!parent) return std::unexpected(std::move(parent.error()));
    auto opened = open_plain_folder(parent->get(), folder.filename().string());
    if (!opened) return std::unexpected(std::move(opened.error()));
    if (auto owned = owner_only_answer(path_policy::verify_private_owner_security_inst3(opened->get())); !owned) {
      return owned;
    }
    auto extended = platform::has_extended_access_lists(opened->get());
    if (!extended) return std::unexpected(system_failure(extended.error()));
    if (*extended) return std::unexpected(not_owner_only());
  }
  return {};
}

}  // namespace quillory::director
