#include "director/attachment_staging.h"

#include <utility>

#include "path_policy/remove.h"
#include "path_policy/tree_cleanup.h"

namespace quillory::director {
namespace {

// The folder holds the staged files of one message only.
constexpr path_policy::ScanLimits staged_folder_limits{8, 20 * 1024 * 1024, 1};

template <class T>
std::optional<T> take(std::optional<T>& slot) {
  return std::exchange(slot, std::nullopt);
}

}  // namespace

TurnAttachmentStaging::TurnAttachmentStaging(TurnAttachmentStaging&& other) noexcept
    : parent(take(other.parent)),
      folder(take(other.folder)),
      folder_name(take(other.folder_name)),
      attachments(std::exchange(other.attachments, {})),
      turn_text(take(other.turn_text)) {}

TurnAttachmentStaging& TurnAttachmentStaging::operator=(TurnAttachmentStaging&& other) noexcept {
  if (this != &other) {
    release_turn_attachment_staging(*this);
    parent = take(other.parent);
    folder = take(other.folder);
    folder_name = take(other.folder_name);
    attachments = std::exchange(other.attachments, {});
    turn_text = take(other.turn_text);
  }
  return *this;
}

TurnAttachmentStaging::~TurnAttachmentStaging() { release_turn_attachment_staging(*this); }

void release_turn_attachment_staging(TurnAttachmentStaging& staging) {
  std::optional<path_policy::ProjectRoot> parent = take(staging.parent);
  std::optional<path_policy::ProjectRoot> folder = take(staging.folder);
  std::optional<std::string> name = take(staging.folder_name);
  if (!parent || !folder || !name) return;  // the held folders close as they go out of scope

  // A folder that cannot be emptied, or was replaced meanwhile, stays for the start-up clean-up.
  if (path_policy::project_rooted_cleanup_tree(*folder, staged_folder_limits)) {
    (void)path_policy::project_rooted_remove_dir_expecting_identity(*parent, *name, folder->identity());
  }
  folder.reset();
  parent.reset();
  staging.turn_text.reset();
  staging.attachments.clear();
}

}  // namespace quillory::director
